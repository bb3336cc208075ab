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
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (++parts > NativeDesktopAdvisory::maximumVersionParts) return false;
        if (part.empty() || !text::isNumeric(part)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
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
