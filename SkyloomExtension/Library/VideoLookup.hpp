#pragma once
// The playable file for a surface's choice: the choice's own library video, else the first
// video of the library, else a "wallpaper" video shipped in the extension bundle's
// resources; and the one thumbnail of a video in the Documents folder.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension {

class VideoLibrary;
class WallpaperState;

// What the lookup reads. Unset: the choice passes through unchanged, the shared library and
// registry, and the resources of the running executable's bundle.
struct VideoLookupSources {
    // The choice as a video id without a display: the managed desktop's resolution (the
    // managed choice becomes the video of the smallest display key of its configuration).
    std::function<std::optional<std::string>(const std::optional<std::string>&)> resolveChoice;
    VideoLibrary* library = nullptr;
    WallpaperState* state = nullptr;
    std::optional<std::filesystem::path> bundleResources;
};

namespace videoLookup {

inline constexpr std::string_view resourceName = "wallpaper";
// Tried in this order.
inline constexpr std::array<std::string_view, 3> resourceExtensions{"mp4", "mov", "m4v"};
inline constexpr std::string_view thumbnailFilename = "thumbnail.jpg";

// "wallpaper.mp4", else ".mov", else ".m4v" in `resources`, the first that exists.
std::optional<std::filesystem::path> bundledVideo(const std::filesystem::path& resources);

}  // namespace videoLookup

// First success wins: the library file of the resolved choice, when it exists; the file of
// the library's first entry (only that one), when it exists; the bundle's "wallpaper" video;
// none. A shuffle choice or an id naming no entry gives the first library video. Any thread.
std::optional<std::filesystem::path> findVideoURL(const std::optional<std::string>& choice,
                                                  const VideoLookupSources& sources = {});
// The same for the registry's current video.
std::optional<std::filesystem::path> findVideoURL(const VideoLookupSources& sources = {});

// The video's frame at time zero, upright, within 480 x 270, as JPEG (quality 0.85) in
// "thumbnail.jpg" of `documents` (made when missing), replacing the one made before: one
// file for every video. Its path, or none (the reason in `log`). Blocking.
std::optional<std::filesystem::path> generateThumbnail(const std::filesystem::path& video,
                                                       const std::filesystem::path& documents,
                                                       ExtensionLog& log = ExtensionLog::shared());
// The same in ExtensionContainer::documents().
std::optional<std::filesystem::path> generateThumbnail(const std::filesystem::path& video);

}  // namespace vividra::extension
