#pragma once
// The catalogue's advisory for the system wallpaper path (the catalogue key
// "nativeDesktop"). The catalogue only reads it and checks its shape; what it blocks
// or permits is decided by the system wallpaper integration.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

struct NativeDesktopAdvisory {
    // System versions, as dotted decimal numbers, on which the system path is blocked.
    std::vector<std::string> blockedVersions;
    // Further keys of the system wallpaper store that are tolerated.
    std::optional<std::vector<std::string>> permittedStoreKeys;
    // The explanation shown when the path is blocked.
    std::optional<std::string> message;

    // Limits, in user-perceived characters where they are lengths.
    static constexpr std::size_t maximumEntries = 50;
    static constexpr std::size_t maximumMessageLength = 400;
    static constexpr std::size_t maximumVersionLength = 32;
    static constexpr std::size_t maximumVersionParts = 4;
    static constexpr std::size_t maximumStoreKeyLength = 64;

    // At most 50 blocked versions and 50 store keys, a message of at most 400
    // characters, every version 1 to 32 characters of one to four numeric parts
    // separated by ".", every store key 1 to 64 characters.
    bool isWellFormed() const;

    // Whether a blocked version is a prefix, in whole "."-separated components compared
    // as texts, of `systemVersion` (empty components dropped on both sides): 26 blocks
    // 26.0.0 and 26.4.1, 26.1 blocks 26.1.2 but not 26.10.0, 026 does not block 26.0.0.
    bool blocks(std::string_view systemVersion) const;
    // The permitted store keys as a set; empty when the field is missing.
    std::set<std::string> permittedKeys() const;

    // "blockedVersions" is required; the optional keys may be missing or null.
    static NativeDesktopAdvisory fromJson(const Json& object);
    // Absent fields are left out.
    Json toJson() const;

    bool operator==(const NativeDesktopAdvisory&) const = default;
};

}  // namespace vividra
