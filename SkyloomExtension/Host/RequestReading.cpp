// The readers of the agent's request objects, over the kit's reflection.
#include "SkyloomExtension/Host/RequestReading.hpp"

namespace vividra::extension {

namespace {

// The search is pre-order: a node is tested before its children, and the first child's whole
// subtree is searched before the next child. Starting at 0, levels 0 through 7 are examined, so a
// UUID found only at level 8 yields none.
std::optional<kit::Uuid> searchUUID(const kit::Reflection& reflection, int depth) {
    if (depth > uuidSearchDepth) return std::nullopt;
    // A node without a value, such as an unlabelled dictionary entry, is not tested, but its
    // children are still searched.
    if (reflection.value() != nullptr) {
        if (const kit::Uuid* uuid = reflection.value()->asUuid()) return *uuid;
    }
    for (const kit::ReflectedChild& child : reflection.children()) {
        if (auto found = searchUUID(child.value, depth + 1)) return found;
    }
    return std::nullopt;
}

const kit::Value* findProperty(std::string_view label, const kit::Reflection& reflection, int depth) {
    // Children at levels 1 to 6 are tested. At depth 5 the loop tests level-6 children, and the
    // recursion into them then stops at depth 6.
    if (depth > propertySearchDepth) return nullptr;
    for (const kit::ReflectedChild& child : reflection.children()) {
        // Labelled children are values (only a dictionary's entries, which carry no label, are not).
        if (child.label == label && child.value.value() != nullptr) return child.value.value();
        if (const kit::Value* found = findProperty(label, child.value, depth + 1)) return found;
    }
    return nullptr;
}

// This yields none both for a missing value and for a value that is not text.
std::optional<std::string> textOf(const kit::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->asText()) return *text;
    return std::nullopt;
}

}  // namespace

std::optional<kit::Uuid> extractWallpaperUUID(const std::optional<kit::Value>& id) {
    if (!id) return std::nullopt;
    return searchUUID(*id, 0);
}

std::optional<kit::Uuid> searchUUID(const kit::Value& value, int depth) {
    return searchUUID(kit::Reflection(value), depth);
}

const kit::Value* mirrorFindProperty(std::string_view label, const kit::Value& value, int depth) {
    return findProperty(label, kit::Reflection(value), depth);
}

// Only an enum case with a payload has children, and its first child's label is the case name. For
// example, a case picker carrying an id gives "picker".
std::string enumCaseName(const kit::Value& value) {
    const kit::Reflection reflection(value);
    if (reflection.displayStyle() == kit::DisplayStyle::enumeration) {
        const auto children = reflection.children();
        if (!children.empty() && children.front().label) return std::string(*children.front().label);
    }
    return kit::describe(value);
}

std::optional<std::string> extractPickerOptionValue(std::string_view optionID, const std::optional<kit::Value>& request) {
    if (!request) return std::nullopt;
    const kit::Value* optionValues = mirrorFindProperty("optionValues", *request);
    if (optionValues == nullptr) return std::nullopt;
    const kit::Value* values = mirrorFindProperty("values", *optionValues);
    if (values == nullptr) return std::nullopt;

    const kit::Value* taken = nullptr;
    // Each entry is read as a pair of children labelled "key" and "value". An entry without a text
    // key never equals optionID, because an empty optional compares unequal. The first matching
    // entry that has a value wins.
    for (const kit::ReflectedChild& entry : kit::Reflection(*values).children()) {
        std::optional<std::string> key;
        const kit::Value* entryValue = nullptr;
        for (const kit::ReflectedChild& part : entry.value.children()) {
            if (part.label == "key") key = textOf(part.value.value());
            if (part.label == "value") entryValue = part.value.value();
        }
        if (key == optionID && entryValue != nullptr) {
            taken = entryValue;
            break;
        }
    }
    if (taken == nullptr) return std::nullopt;

    const kit::Reflection picker(*taken);
    if (picker.displayStyle() != kit::DisplayStyle::enumeration) return std::nullopt;
    const auto cases = picker.children();
    // The option must be the enum case "picker" with a payload. The "id" text may then lie
    // anywhere from one to six levels below that payload.
    if (cases.empty() || cases.front().label != "picker" || cases.front().value.value() == nullptr) return std::nullopt;
    return textOf(mirrorFindProperty("id", *cases.front().value.value()));
}

std::string argumentText(const std::optional<kit::Value>& value) {
    if (!value) return "nil";
    if (const std::string* text = value->asText()) return *text;
    return kit::describe(*value);
}

bool isPlatformObject(const std::optional<kit::Value>& value) {
    // Both an absent value and a non-object value yield false. Only an object whose style is
    // classInstance counts.
    return value && value->asObject() && value->asObject()->style == kit::ObjectStyle::classInstance;
}

}  // namespace vividra::extension
