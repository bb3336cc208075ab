#pragma once
// The wallpaper extension's video library, as the application fills it: in the
// container's Documents folder, "videos/<id>/" holds a copy of the video, its
// "metadata.json" and a "thumbnail.jpg" of the poster; a folder is assembled as
// "videos/.staging-<id>" and moved into place whole. The extension (another, sandboxed
// process) writes into the container too, so nothing in it is followed through a link.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "Platform/Time/Clock.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::extensionLibrary {

// Posted after every successful deployment, also when a folder was reused.
inline constexpr std::string_view libraryChanged = "vov.azizid.Adarevo.libraryChanged";
inline constexpr std::string_view preferencesFilename = "skyloom-prefs.json";
inline constexpr std::string_view videosFolder = "videos";
inline constexpr std::string_view metadataFilename = "metadata.json";
inline constexpr std::string_view thumbnailFilename = "thumbnail.jpg";
inline constexpr std::string_view stagingPrefix = ".staging-";
inline constexpr double thumbnailQuality = 0.92;
// The extension's preferences as a first deployment writes them.
inline constexpr std::string_view firstPreferences =
    R"({"alwaysPauseDesktop":true,"desktopOccluded":false,"pauseWhenOccluded":false,"screenSaverIsOurs":true,"userPaused":false})";
// Larger metadata files are no library entries of ours.
inline constexpr std::size_t metadataLimit = 64 * 1024;

inline constexpr const char* notAVideoText = "Choose a video wallpaper for the live lock screen.";

// "metadata.json" of a library video is one `VideoEntry`, written without "variants".

// The video's file name in its folder: the wallpaper's key, "." and the source's
// extension (the dot also when the source has none).
std::string videoFilename(const Wallpaper& wallpaper, const std::filesystem::path& source);

// The id of a library folder that already holds `filename`: a folder (not a link) named
// by a canonical upper-case UUID whose metadata names that same id and `filename`, which
// is a regular file in it. Staging folders and anything else are passed over; a listing
// or an entry that cannot be read counts as nothing.
std::optional<std::string> reusableVideo(const platform::FolderHandle& videos, std::string_view filename);

// Puts the video `source` of `wallpaper` into the library under `documents` (made when
// missing), with a thumbnail of `poster` when it can be read, and returns its id; a
// folder that already holds this file is reused. Writes the first-run preferences when
// there are none. Blocking; posts nothing. Throws MediaFailure (not a video; the probe's
// failures), std::filesystem::filesystem_error and platform::Cancelled; after the
// staging folder was made, a failure removes it first.
std::string deploy(const std::filesystem::path& documents, const Wallpaper& wallpaper,
                   const std::filesystem::path& source, const std::filesystem::path& poster,
                   const platform::Clock& clock, const std::stop_token& stop);

// Removes the staging folders that deployments killed halfway left in "videos" under
// `documents`, unless a deployment of any process runs (each holds a shared lock on
// "videos" until it ends). A linked "videos" is left alone. Never fails.
void removeLeftovers(const std::filesystem::path& documents) noexcept;

}  // namespace vividra::extensionLibrary
