#pragma once
// The settings view models the extension hands to the wallpaper agent: the desktop offers
// the managed choice "skyloom-desktop"; the screen saver one choice per library video, the
// shuffle choice "shuffle-all" over two or more, or the placeholder "add-video-placeholder"
// when none is listed. Built afresh for every request and push from the library and the
// tiles, then converted into the framework's `WallpaperSettingsViewModelsXPC` by archiving
// the wrapper and unarchiving it with the wrapper's name mapped to that class.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/CodableShims.hpp"
#include "SkyloomExtension/Settings/SettingsThumbnails.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::extension {

class VideoLibrary;

namespace settingsIDs {
inline constexpr std::string_view groupID = "video-wallpapers";
inline constexpr std::string_view groupSortID = "com.apple.wallpaper.aerials";
inline constexpr std::string_view groupName = "Vividra — Video Wallpapers";
inline constexpr std::string_view managedChoice = "skyloom-desktop";
inline constexpr std::string_view placeholderChoice = "add-video-placeholder";
inline constexpr std::string_view addVideoMenuItem = "add-video";
inline constexpr std::string_view manageLibraryMenuItem = "manage-library";
inline constexpr std::string_view shuffleFrequencyOption = "shuffleFrequency";
inline constexpr std::string_view fallbackProvider = "vov.azizid.Adarevo.extension";
inline constexpr std::string_view frameworkViewModelsClass = "WallpaperSettingsViewModelsXPC";
}  // namespace settingsIDs

struct SettingsBuildSources {
    VideoLibrary* library = nullptr;  // VideoLibrary::shared() when unset
    ThumbnailSources thumbnails;
    // The provider of every choice: the extension bundle's identifier, else the fallback.
    std::string provider = std::string(settingsIDs::fallbackProvider);
    // The class runtime: the running executable's class registry.
    std::function<const kit::ClassInfo*(std::string_view)> lookUpClass;
    ExtensionLog* log = nullptr;  // the shared log when unset

    // The running extension's sources.
    static SettingsBuildSources standard();
};

// The view models before conversion: scans the library, then one item per entry whose
// thumbnail can be had (one after the other, in library order), the shuffle item over two
// or more, the placeholder when none; the managed item when its tile can be had.
SettingsViewModels buildSettingsViewModels(const SettingsBuildSources& sources);
// The agent-ready object (an instance of `WallpaperSettingsViewModelsXPC`), or nothing when
// the conversion fails. Blocking: it awaits the thumbnails one by one.
std::optional<kit::Value> buildSettingsViewModelsXPC(const SettingsBuildSources& sources = SettingsBuildSources::standard());
// A desktop view model without groups and no screen saver, converted; nothing on failure.
std::optional<kit::Value> makeEmptyGroupsResponse(const SettingsBuildSources& sources = SettingsBuildSources::standard());
// The conversion: the wrapper archived (no secure coding), the framework class looked up,
// the archive unarchived with "ShimViewModelsXPC" mapped to it. Each failure logs its
// "  [Remap] …" line; an unarchive error with a decoded object still yields the object.
std::optional<kit::Value> remapToRealXPC(const SettingsViewModels& value, const SettingsBuildSources& sources);

}  // namespace vividra::extension
