// Display keys from RandR output numbers and EDIDs.
#include "WallpaperCore/SystemWallpaper/DisplayIdentity.hpp"

#include <algorithm>
#include <array>

#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::DisplayIdentity {

std::optional<std::string> uuid(std::string_view edid) {
    static constexpr std::array<unsigned char, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The length check runs first, so the eight-byte header comparison never reads past a short
    // input; bytes are compared as unsigned values because char may be signed.
    if (edid.size() < 128 || !std::equal(header.begin(), header.end(), edid.begin(),
                                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
        return std::nullopt;
    // Only the 128-byte base block is named, so extension blocks after it do not change the UUID.
    return uuid::named(edid.substr(0, 128));
}

std::string key(std::uint32_t number, const std::optional<std::string>& uuid) {
    if (uuid) return *uuid;
    return "display-" + std::to_string(number);
}

}  // namespace vividra::DisplayIdentity
