// The framework module: the fifteen classes of the stand-in wallpaper framework as a
// class runtime knows them. Built as a loadable module into the bundle's
// "Contents/Frameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit"; test
// variants are built with WALLPAPER_KIT_OMIT, a ","-separated list of classes left out.

#include <array>
#include <string_view>

#include "WallpaperExtensionKit/Registry/Framework/ClassTable.h"

namespace {

constexpr std::uint32_t header = 8;  // the object header every instance starts with

// Most classes hold their content behind one reference; the remote context holds the
// context identifier in "box", the snapshot its surface in the first slot.
constexpr WallpaperKitField boxed[] = {{"box", header, WallpaperKitFieldReference}};
constexpr WallpaperKitField contextBox[] = {{"box", header, WallpaperKitFieldUnsigned32}};
constexpr WallpaperKitField surface[] = {{"surface", header, WallpaperKitFieldReference}};

constexpr WallpaperKitClass all[] = {
    {"WallpaperIDXPC", 16, 1, boxed},
    {"WallpaperCreationRequestXPC", 16, 1, boxed},
    {"WallpaperUpdateRequestXPC", 16, 1, boxed},
    {"WallpaperRemoteContextXPC", 16, 1, contextBox},
    {"WallpaperSnapshotXPC", 16, 1, surface},
    {"WallpaperContentTypeSetXPC", 16, 1, boxed},
    {"WallpaperChoiceIDXPC", 16, 1, boxed},
    {"WallpaperChoiceIDsXPC", 16, 1, boxed},
    {"WallpaperExtensionChoiceRequestXPC", 16, 1, boxed},
    {"WallpaperChoiceRequestAdditionResultXPC", 16, 1, boxed},
    {"WallpaperDebugRequestXPC", 16, 1, boxed},
    {"WallpaperDebugResponseXPC", 16, 1, boxed},
    {"WallpaperMigrationVersionXPC", 16, 1, boxed},
    {"WallpaperSettingsViewModelsXPC", 16, 1, boxed},
    {"AuditTokenXPC", 16, 1, boxed},
};

#ifndef WALLPAPER_KIT_OMIT
#define WALLPAPER_KIT_OMIT ""
#endif

constexpr bool omitted(std::string_view name) {
    std::string_view list = WALLPAPER_KIT_OMIT;
    while (!list.empty()) {
        const std::size_t end = list.find(',');
        if (list.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

constexpr std::size_t keptCount() {
    std::size_t count = 0;
    for (const WallpaperKitClass& entry : all) count += omitted(entry.name) ? 0 : 1;
    return count;
}

constexpr auto kept = [] {
    std::array<WallpaperKitClass, keptCount() == 0 ? 1 : keptCount()> classes{};
    std::size_t next = 0;
    for (const WallpaperKitClass& entry : all) {
        if (!omitted(entry.name)) classes[next++] = entry;
    }
    return classes;
}();

constexpr WallpaperKitClassTable table{1, static_cast<std::uint32_t>(keptCount()), kept.data()};

}  // namespace

extern "C" __attribute__((visibility("default"))) const WallpaperKitClassTable* WallpaperExtensionKitClassTable(void) {
    return &table;
}
