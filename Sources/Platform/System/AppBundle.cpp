/*
 * Finds the application bundle around an executable and exposes its Info.plist as JSON.
 * forExecutable and at both build through the private constructor, which reads
 * "Contents/Info.plist" only for a bundled instance and converts it with propertyListDictionary.
 * main resolves /proc/self/exe on its first call and keeps that bundle for later calls. infoValue
 * and infoText look keys up in the stored JSON object, which stays empty when there is no readable
 * dictionary.
 */
#include "Platform/System/AppBundle.hpp"

#include <cstdint>
#include <type_traits>
#include <variant>
#include <system_error>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/PropertyList/PropertyList.hpp"

namespace vividra::platform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The JSON form of one property-list value; null for kinds JSON does not hold.
Json toJson(const plist::Value& value) {
    // std::visit hands the lambda the stored alternative, and if constexpr picks one branch per
    // kind at compile time.
    return std::visit(
        [](const auto& item) -> Json {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                          std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                return item;
            } else if constexpr (std::is_same_v<T, plist::Array>) {
                Json items = Json::array();
                // Recursion follows the nesting, whose depth parse limits to plist::maximumDepth.
                for (const plist::Value& element : item) items.push_back(toJson(element));
                return items;
            } else if constexpr (std::is_same_v<T, plist::Dictionary>) {
                Json object = Json::object();
                for (const auto& [key, element] : item) object[key] = toJson(element);
                return object;
            } else {
                // Date, Data and Uid become null, so array elements keep their positions and
                // dictionary keys stay present.
                return nullptr;
            }
        },
        value.storage());
}

}  // namespace

std::optional<Json> propertyListDictionary(std::string_view bytes) {
    auto dictionary = plist::parseDictionary(bytes);
    if (!dictionary) return std::nullopt;
    // Wrapping the dictionary in a Value sends it through toJson's dictionary branch, which yields
    // a JSON object.
    return toJson(plist::Value(std::move(*dictionary)));
}

AppBundle::AppBundle(bool bundled, fs::path bundleFolder, fs::path executable)
    : bundled_(bundled), bundleFolder_(std::move(bundleFolder)), executable_(std::move(executable)) {
    if (!bundled_) return;
    try {
        // The read is capped at plist::maximumBytes; a file that is not a top-level dictionary
        // leaves info_ empty.
        if (auto info = propertyListDictionary(files::read(bundleFolder_ / "Contents" / "Info.plist", plist::maximumBytes))) {
            info_ = std::move(*info);
        }
    } catch (const fs::filesystem_error&) {
        // No readable Info.plist: the bundle has no values.
    }
}

const AppBundle& AppBundle::main() {
    static const AppBundle bundle = [] {
        std::error_code error;
        // When the link cannot be read, the empty path makes forExecutable return an unbundled
        // instance with an empty folder.
        const fs::path executable = fs::read_symlink("/proc/self/exe", error);
        return forExecutable(error ? fs::path() : executable);
    }();
    return bundle;
}

AppBundle AppBundle::forExecutable(const fs::path& executable) {
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    // "/opt/Vividra.app/Contents/MacOS/Vividra" gives the bundle "/opt/Vividra.app";
    // "/Contents/MacOS/x" is refused because the bundle would be "/", which has no filename.
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents" && contents.parent_path().has_filename()) {
        return AppBundle(true, contents.parent_path(), executable);
    }
    return AppBundle(false, macOS, executable);
}

AppBundle AppBundle::at(const fs::path& bundle) {
    return AppBundle(true, bundle, bundle / "Contents" / "MacOS" / "Vividra");
}

fs::path AppBundle::resourceFolder() const {
    return bundled_ ? bundleFolder_ / "Contents" / "Resources" : bundleFolder_;
}

std::optional<Json> AppBundle::infoValue(std::string_view key) const {
    const auto it = info_.find(key);
    // Null entries, which come from dates, data and UIDs, count as absent.
    if (it == info_.end() || it->is_null()) return std::nullopt;
    return *it;
}

std::optional<std::string> AppBundle::infoText(std::string_view key) const {
    const auto it = info_.find(key);
    // Non-text values and empty texts both give nullopt.
    if (it == info_.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace vividra::platform
