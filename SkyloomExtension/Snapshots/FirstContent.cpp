/*
 * Gathers what a surface shows first and queues the still write for its size; each dependency
 * comes from FirstContentSources when set, else from its shared default.
 */
#include "SkyloomExtension/Snapshots/FirstContent.hpp"

#include <cmath>

#include "SkyloomExtension/Diagnostics/StillOnlyMode.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

FirstContent firstContent(const std::optional<std::string>& requestedChoice, const std::optional<std::string>& videoID,
                          const FirstContentSources& sources) {
    FirstContent content;
    content.videoURL = findVideoURL(videoID, sources.lookup);
    // The still is found by the requested choice's text while the video is looked up by the
    // resolved ID.
    content.cachedStill = loadCachedSnapshotImage(requestedChoice, sources.cache);
    content.stillOnly = Bisect::stillOnly(sources.documents ? *sources.documents : ExtensionContainer::documents());
    return content;
}

std::pair<std::int64_t, std::int64_t> stillPixelSize(layers::Size destSize, double scaleFactor) {
    const auto pixels = [scaleFactor](double points) -> std::int64_t {
        const double value = points * scaleFactor;
        // NaN, infinity, negatives and values near the top of int64 give 0, so the cast cannot
        // overflow; 1440 points at scale 2 give 2880, and 100.7 at scale 1 gives 100.
        if (!std::isfinite(value) || value < 0 || value >= 9.2e18) return 0;
        return static_cast<std::int64_t>(value);
    };
    return {pixels(destSize.width), pixels(destSize.height)};
}

void startStillWrite(const std::filesystem::path& videoURL, const std::optional<std::string>& requestedChoice,
                     layers::Size destSize, double scaleFactor, const FirstContentSources& sources) {
    const auto size = stillPixelSize(destSize, scaleFactor);
    WorkerPool& pool = sources.pool ? *sources.pool : WorkerPool::shared();
    // Everything the task needs is captured by value, so it outlives the caller's arguments.
    pool.run([videoURL, requestedChoice, size, cache = sources.cache] {
        writeBMPSnapshot(videoURL, requestedChoice, size.first, size.second, cache);
    });
}

}  // namespace vividra::extension
