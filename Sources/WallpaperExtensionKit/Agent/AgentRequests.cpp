/*
 * Builds the agent's request objects as Value trees: nested structures and class instances with
 * labelled children, each carrying a description text written next to its fields. Two local
 * helpers set the object style (plain structure or class instance). creationRequest and
 * updateRequest both end with an option-values table built by optionValues. The same file also
 * works out where the agent's per-extension cache folder lives and creates it.
 */
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "WallpaperExtensionKit/Runtime/AgentCache.hpp"

namespace vividra::kit::agentRequests {

namespace {

// A plain structure node, as opposed to the class-instance node below.
Value structure(std::string name, std::string description, std::vector<Field> fields) {
    return Value::object(Object{ObjectStyle::structure, std::move(name), std::move(description), std::move(fields)});
}

Value instance(std::string name, std::string description, std::vector<Field> fields) {
    return Value::object(Object{ObjectStyle::classInstance, std::move(name), std::move(description), std::move(fields)});
}

// E.g. oneHour becomes "oneHour" with the double quotes included, as choice identifiers appear in
// descriptions.
std::string inQuotes(std::string_view text) { return fmt::format("\"{}\"", text); }

}  // namespace

std::filesystem::path cacheRoot() { return agentCacheRoot(); }

Url cacheDirectory(std::string_view extensionIdentifier) {
    // The path is marked as a directory URL. Nothing is created on disk.
    return Url::fileURL((cacheRoot() / extensionIdentifier).string(), true);
}

std::filesystem::path makeCacheDirectory(std::string_view extensionIdentifier) {
    const std::filesystem::path root = cacheRoot();
    const std::filesystem::path folder = root / extensionIdentifier;
    // Folders above the root are made with the process's usual permissions.
    std::filesystem::create_directories(root.parent_path());
    // The root is made before the folder, each with mkdir at 0700 (subject to the umask). EEXIST
    // is accepted, so existing folders keep their mode.
    for (const auto& path : {root, folder}) {
        // errno is read straight after mkdir, before anything else can change it.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::filesystem::filesystem_error("cannot make the agent's cache folder", path,
                                                    std::error_code(errno, std::generic_category()));
    }
    return folder;
}

Value surfaceID(const Uuid& surface) {
    // Each of the three levels prints the same UUID text in its description.
    const Value identifier =
        structure("SurfaceIdentifier", "SurfaceIdentifier(uuid: " + surface.text() + ")", {{"uuid", Value::uuid(surface)}});
    const Value id = structure("WallpaperID", "WallpaperID(surface: " + surface.text() + ")", {{"surface", identifier}});
    return instance("WallpaperIDXPC", "<WallpaperIDXPC: " + surface.text() + ">", {{"id", id}});
}

// Pairs keep their order as dictionary entries. An empty list still yields an "optionValues" node
// with an empty "values" dictionary.
Value optionValues(const std::vector<std::pair<std::string, std::string>>& pickers) {
    Dictionary values;
    for (const auto& [key, item] : pickers) {
        const Value picker = structure("PickerValue", "PickerValue(id: " + inQuotes(item) + ")", {{"id", Value::text(item)}});
        values.push_back(DictionaryEntry{Value::text(key), Value::enumeration("picker", picker)});
    }
    return structure("OptionValues", "OptionValues", {{"values", Value::dictionary(std::move(values))}});
}

Creation Creation::forChoice(std::string choice) {
    Creation creation;
    // Copied before choice is moved into the next field; reversing the two lines would leave
    // configuration holding a moved-from string.
    creation.configuration = choice;
    creation.describedIdentifier = std::move(choice);
    // Uses the default extension identifier's cache folder.
    creation.cacheDirectory = agentRequests::cacheDirectory();
    return creation;
}

Value creationRequest(const Creation& creation) {
    std::vector<Field> descriptor;
    if (creation.configuration) {
        // The string's UTF-8 bytes, unchanged.
        descriptor.push_back({"configuration", Value::bytes(Bytes(creation.configuration->begin(), creation.configuration->end()))});
    }
    List files;
    for (const Url& file : creation.files) files.push_back(Value::url(file));
    // "files" is always present, even as an empty list.
    descriptor.push_back({"files", Value::list(std::move(files))});
    // Used both here and in the outer description built below.
    const std::string descriptorText =
        creation.describedIdentifier ? "WallpaperDescriptor(identifier: " + inQuotes(*creation.describedIdentifier) + ")"
                                     : "WallpaperDescriptor()";

    std::vector<Field> request;
    request.push_back({"descriptor", structure("WallpaperDescriptor", descriptorText, std::move(descriptor))});
    if (creation.destination) {
        std::vector<Field> destination{
            {"size", Value::size(creation.destination->size.width, creation.destination->size.height)},
            {"scaleFactor", Value::real(creation.destination->scaleFactor)}};
        // directDisplayID is added only when set; size and scaleFactor are always present inside a
        // destination.
        if (creation.destination->directDisplayID) {
            destination.push_back({"directDisplayID", Value::unsigned32(*creation.destination->directDisplayID)});
        }
        request.push_back({"destination", structure("WallpaperDestination", "WallpaperDestination", std::move(destination))});
    }
    // isPreview and optionValues are always sent, while cacheDirectory is sent only when set.
    request.push_back({"isPreview", Value::boolean(creation.isPreview)});
    if (creation.cacheDirectory) request.push_back({"cacheDirectory", Value::url(*creation.cacheDirectory)});
    std::vector<std::pair<std::string, std::string>> pickers;
    if (creation.shuffleFrequency) pickers.emplace_back("shuffleFrequency", *creation.shuffleFrequency);
    request.push_back({"optionValues", optionValues(pickers)});

    const std::string description = "WallpaperCreationRequest(descriptor: " + descriptorText + ")";
    return instance("WallpaperCreationRequestXPC", "<WallpaperCreationRequestXPC: " + description + ">",
                    {{"request", structure("WallpaperCreationRequest", description, std::move(request))}});
}

Value updateRequest(const Update& update) {
    std::vector<Field> request;
    // The defaults "default" and "active" are sent unless the field is set to nullopt, which omits
    // the child.
    if (update.presentationMode) request.push_back({"presentationMode", Value::enumeration(*update.presentationMode)});
    if (update.activityState) request.push_back({"activityState", Value::enumeration(*update.activityState)});
    std::vector<std::pair<std::string, std::string>> pickers;
    if (update.shuffleFrequency) pickers.emplace_back("shuffleFrequency", *update.shuffleFrequency);
    request.push_back({"optionValues", optionValues(pickers)});
    return instance("WallpaperUpdateRequestXPC", "<WallpaperUpdateRequestXPC>",
                    {{"request", structure("WallpaperUpdateRequest", "WallpaperUpdateRequest", std::move(request))}});
}

Value choiceRequest(std::string_view identifier) {
    // The identifier appears twice: quoted in the description and as a text child.
    const std::string description = "WallpaperExtensionChoiceRequest(identifier: " + inQuotes(identifier) + ")";
    return instance("WallpaperExtensionChoiceRequestXPC", "<WallpaperExtensionChoiceRequestXPC: " + description + ">",
                    {{"request", structure("WallpaperExtensionChoiceRequest", description,
                                           {{"identifier", Value::text(std::string(identifier))}})}});
}

Value choiceIDs(const std::vector<std::string>& identifiers) {
    std::vector<Field> fields;
    // Every child carries the same label "choiceID", in input order; duplicates are kept.
    for (const std::string& identifier : identifiers) {
        fields.push_back({"choiceID", structure("WallpaperChoiceID", "WallpaperChoiceID(identifier: " + inQuotes(identifier) + ")",
                                                {{"identifier", Value::text(identifier)}})});
    }
    return instance("WallpaperChoiceIDsXPC", "<WallpaperChoiceIDsXPC>", std::move(fields));
}

Value contentTypes() {
    // Always the two content types desktop and screenSaver.
    return instance("WallpaperContentTypeSetXPC", "<WallpaperContentTypeSetXPC>",
                    {{"types", Value::list({Value::text("desktop"), Value::text("screenSaver")})}});
}

Value debugRequest(std::string_view text) {
    return instance("WallpaperDebugRequestXPC", "<WallpaperDebugRequestXPC>", {{"request", Value::text(std::string(text))}});
}

}  // namespace vividra::kit::agentRequests
