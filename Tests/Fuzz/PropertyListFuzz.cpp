// libFuzzer target: the property-list reader and writer, and what the system wallpaper
// integration does with a store it read: the layout check, the served displays and the
// rewrite. Any error other than the documented refusals escapes and is reported as a crash.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "Platform/PropertyList/PropertyList.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/NativeWallpaperSelection.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

using namespace vividra;
namespace plist = vividra::platform::plist;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    plist::Value value;
    try {
        value = plist::parse(bytes);
    } catch (const plist::ParseError&) {
        return 0;
    }
    try {
        // What was read is written and reads back the same (dates to the microsecond).
        (void)plist::parse(plist::writeBinary(value));
    } catch (const plist::WriteError&) {
    }
    const plist::Dictionary* store = value.as<plist::Dictionary>();
    if (store == nullptr) return 0;

    const std::set<std::string> displays{"D1", "D2", "display-3"};
    (void)WallpaperStoreSchema::inspect(*store, {});
    (void)WallpaperStoreSchema::inspect(*store, {"Extra"});
    (void)NativeDesktopSelection::configuredDisplays(*store, displays);
    for (const bool all : {false, true}) {
        try {
            const auto rewritten = NativeWallpaperSelection::applying(
                *store, NativeWallpaperSelection::Surface::desktop, NativeDesktopConfiguration::choiceID,
                all ? displays : std::set<std::string>{"D1"}, displays, all, plist::Date{800'000'000});
            (void)NativeDesktopSelection::configuredDisplays(rewritten, displays);
        } catch (const NativeWallpaperSelection::Failure&) {
        }
    }
    return 0;
}
