/*
 * Checks the shape of the catalogue's native desktop advisory, matches a system version against
 * its blocked versions, and converts it to and from JSON. isWellFormed applies the count and
 * length limits first, then requires every blocked version to be dot-separated numeric parts and
 * every store key to be non-empty and bounded. blocks splits both texts into components, dropping
 * empty ones, and treats each blocked version as a component prefix of the system version. toJson
 * leaves absent optional fields out.
 */
#include "WallpaperCore/Catalog/NativeDesktopAdvisory.hpp"

#include <algorithm>
#include <string_view>

#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace {

bool isBlockedVersion(std::string_view version) {
    if (version.empty() || !text::hasAtMostCharacters(version, NativeDesktopAdvisory::maximumVersionLength)) {
        return false;
    }
    // Each part between dots is counted and checked: an empty part, as in "1..2" or "1.", fails,
    // and so does a fifth part, so "1.2.3.4.5" is rejected when the count reaches 5.
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        // With no dot left, npos as the length takes the rest of the text.
        const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (++parts > NativeDesktopAdvisory::maximumVersionParts) return false;
        if (part.empty() || !text::isNumeric(part)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The components of a version text, empty ones dropped.
std::vector<std::string_view> components(std::string_view version) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // "<=" still reaches the position just past a trailing dot; the dot is clamped to size, so
    // start ends at size + 1. Example: "26..1." gives "26" and "1".
    while (start <= version.size()) {
        const std::size_t dot = std::min(version.find('.', start), version.size());
        if (dot > start) parts.push_back(version.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

bool isStoreKey(std::string_view key) {
    return !key.empty() && text::hasAtMostCharacters(key, NativeDesktopAdvisory::maximumStoreKeyLength);
}

}  // namespace

bool NativeDesktopAdvisory::isWellFormed() const {
    if (blockedVersions.size() > maximumEntries) return false;
    if (permittedStoreKeys && permittedStoreKeys->size() > maximumEntries) return false;
    if (message && !text::hasAtMostCharacters(*message, maximumMessageLength)) return false;
    if (!std::ranges::all_of(blockedVersions, isBlockedVersion)) return false;
    return !permittedStoreKeys || std::ranges::all_of(*permittedStoreKeys, isStoreKey);
}

bool NativeDesktopAdvisory::blocks(std::string_view systemVersion) const {
    const auto system = components(systemVersion);
    return std::ranges::any_of(blockedVersions, [&](const std::string& blocked) {
        const auto parts = components(blocked);
        // The size test keeps std::equal within the system components; blocked "26.1" against
        // "26.10.0" stops at "1" versus "10".
        return parts.size() <= system.size() && std::equal(parts.begin(), parts.end(), system.begin());
    });
}

std::set<std::string> NativeDesktopAdvisory::permittedKeys() const {
    if (!permittedStoreKeys) return {};
    // The set drops duplicate keys and orders them.
    return std::set<std::string>(permittedStoreKeys->begin(), permittedStoreKeys->end());
}

NativeDesktopAdvisory NativeDesktopAdvisory::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return NativeDesktopAdvisory{
        .blockedVersions = json::required<std::vector<std::string>>(object, "blockedVersions"),
        .permittedStoreKeys = json::optional<std::vector<std::string>>(object, "permittedStoreKeys"),
        .message = json::optional<std::string>(object, "message"),
    };
}

Json NativeDesktopAdvisory::toJson() const {
    Json object = Json::object();
    object["blockedVersions"] = blockedVersions;
    if (permittedStoreKeys) object["permittedStoreKeys"] = *permittedStoreKeys;
    if (message) object["message"] = *message;
    return object;
}

}  // namespace vividra
