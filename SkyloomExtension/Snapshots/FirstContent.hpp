#pragma once
// What an acquired surface shows first, worked out on the lifecycle queue before the
// surface is built: the file to play, the cached still to show until its first frame, and
// whether the still-only mode holds; and the background write of a fresh still for the
// surface's size once its renderer is on the way.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Library/VideoLookup.hpp"
#include "SkyloomExtension/Snapshots/SnapshotCache.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"

namespace vividra::extension {

struct FirstContent {
    std::optional<std::filesystem::path> videoURL;
    std::shared_ptr<const media::Image> cachedStill;
    bool stillOnly = false;
};

// Unset: the lookup's and the cache's own defaults, ExtensionContainer::documents() for the
// flag file and the shared worker pool for still writes.
struct FirstContentSources {
    VideoLookupSources lookup;
    SnapshotCacheSources cache;
    std::optional<std::filesystem::path> documents;
    WorkerPool* pool = nullptr;
};

// `requestedChoice` is the choice as the agent's request named it, `videoID` the video it
// stands for after the shuffle and managed-desktop resolution. The video is looked up for
// `videoID`; the still for `requestedChoice`, the very text the surface's still write is
// keyed by (stills of the managed and the shuffle choice are found again that way).
FirstContent firstContent(const std::optional<std::string>& requestedChoice, const std::optional<std::string>& videoID,
                          const FirstContentSources& sources = {});

// The display size of a surface in whole pixels: each side times the scale, the fraction
// dropped (0 for a size that is not a finite non-negative number of pixels).
std::pair<std::int64_t, std::int64_t> stillPixelSize(layers::Size destSize, double scaleFactor);

// Starts the still write of a surface on the worker pool and returns at once: `videoURL`
// keyed by `requestedChoice` for the surface's size in pixels.
void startStillWrite(const std::filesystem::path& videoURL, const std::optional<std::string>& requestedChoice,
                     layers::Size destSize, double scaleFactor, const FirstContentSources& sources = {});

}  // namespace vividra::extension
