// libFuzzer target: the JSON documents the extension reads from its container (an
// entry's "metadata.json", "skyloom-prefs.json", "skyloom-state.json" and the managed
// desktop's configuration). The first byte picks the reader. A document is refused with
// an exception or read; what is read is written again and reads back equal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

using namespace vividra;
using extension::WallpaperPrefs;

namespace {

template <typename Read>
void roundTrip(std::string_view text, Read read, auto write) {
    decltype(read(text)) value;
    try {
        value = read(text);
    } catch (const std::exception&) {
        return;  // refused
    }
    // A non-finite number cannot be written: then there is nothing to compare.
    std::string written;
    try {
        written = write(value);
    } catch (const std::exception&) {
        return;
    }
    if (!(read(written) == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            roundTrip(text, [](std::string_view t) { return VideoEntry::fromJson(json::parse(t)); },
                      [](const VideoEntry& entry) { return json::writeCompact(entry.toJson()); });
            break;
        case 1:
            roundTrip(text, [](std::string_view t) { return WallpaperPrefs::PrefsFile::fromJson(json::parse(t)); },
                      [](const WallpaperPrefs::PrefsFile& prefs) { return json::writeCompact(prefs.toJson()); });
            break;
        case 2:
            roundTrip(text, [](std::string_view t) { return WallpaperPrefs::StateFile::fromJson(json::parse(t)); },
                      [](const WallpaperPrefs::StateFile& state) { return state.encoded(); });
            break;
        default:
            roundTrip(text, [](std::string_view t) { return NativeDesktopConfiguration::decode(t); },
                      [](const NativeDesktopConfiguration& configuration) { return configuration.encoded(); });
            break;
    }
    return 0;
}
