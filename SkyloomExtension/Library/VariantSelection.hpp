#pragma once
// Which file of a library video suits a playback level: the pure selection rule over the
// entry's variants (lighter files of the same video), and the renderer's variant selector
// that asks the library under the current level.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"
#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace vividra::extension {

class PowerMonitor;
class VideoLibrary;
class WallpaperPrefs;
class WallpaperState;

namespace VariantSelection {

// The variant to play at `level` for a main file of `sourceFPS` frames a second, none for
// the main file. Ordered by frame rate, highest first (stable): `full` takes the first when
// it reaches the source rate, `reduced` the first below the source rate (else the last),
// `minimal` the last, `paused` none. Pure.
std::optional<VideoVariant> variant(PlaybackPolicy level, std::int64_t sourceFPS, const std::vector<VideoVariant>& variants);

// An entry's frame rate as a whole source rate: rounded, halves away from zero; a rate
// that is not finite or lies outside the 64-bit range counts as 0.
std::int64_t sourceRate(double fps);

}  // namespace VariantSelection

// What a variant selector reads each time it is asked: the registry's presentation state,
// the preferences, the power state and the library. Unset: the shared ones.
struct VariantSelectorSources {
    WallpaperState* state = nullptr;
    WallpaperPrefs* prefs = nullptr;
    PowerMonitor* power = nullptr;
    VideoLibrary* library = nullptr;
};

// A renderer's selector for `choice`: each call computes the current level (the global
// preferences, no full-screen display) and returns the library's file for the choice at
// that level, or `fallback` when there is no choice or no such entry. Any thread.
VideoRenderer::VariantSelector makeVariantSelector(std::optional<std::string> choice, std::filesystem::path fallback,
                                                   VariantSelectorSources sources = {});

}  // namespace vividra::extension
