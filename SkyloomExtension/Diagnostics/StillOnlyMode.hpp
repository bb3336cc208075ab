#pragma once
// The still-only diagnostic mode: while the flag file "BISECT_STILL" is in the Documents
// folder, a newly acquired surface shows one still picture (the cached still of its choice,
// else the first frame of its video) in a display layer of its own, and no renderer plays.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"
#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"

namespace vividra::extension {

namespace Bisect {

// Whether the flag file "BISECT_STILL" is in `documents`; read afresh on every call, so
// the mode follows the file from the next acquire on.
bool stillOnly(const std::filesystem::path& documents);
// The same in ExtensionContainer::documents().
bool stillOnly();

}  // namespace Bisect

// Where the mode's display layers take their wake-ups and its lines go. Unset: the queues'
// default scheduler and the shared log.
struct StillOnlyEnvironment {
    platform::Scheduler* scheduler = nullptr;
    ExtensionLog* log = nullptr;
};

// Shows a still on the surface `key`: in the display layer this mode gave the key before
// (kept for the process, never moved again), else in a new one over the whole root layer
// (aspect fill), added in a flushed transaction. The still is `cachedStill`, else the first
// sample of `videoURL`; one line in the log either way ("enqueued still (src=…)" or "NO
// still available (…)"). Blocking: on the lifecycle queue, at most the renderer's track load
// limit for a video that never answers.
void bisectShowStill(const std::optional<std::filesystem::path>& videoURL,
                     const std::shared_ptr<const media::Image>& cachedStill,
                     const std::shared_ptr<layers::Layer>& rootLayer, const DisplayKey& key,
                     StillOnlyEnvironment environment = {});

// The first sample of the file's first video track in its stored (compressed) form; none
// when the file holds no video track, cannot be read, has no sample, or gives no answer
// within `limit` on `scheduler` (the work goes on by itself and is dropped).
std::optional<media::SampleBuffer> decodeFirstSampleBuffer(const std::filesystem::path& video,
                                                           platform::Scheduler& scheduler,
                                                           std::chrono::nanoseconds limit = VideoRenderer::trackLoadLimit);

}  // namespace vividra::extension
