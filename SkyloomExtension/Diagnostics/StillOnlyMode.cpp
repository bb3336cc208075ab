/*
 * Each display key gets one sample-buffer display layer, made on first use and kept in a
 * process-wide table. The still enqueued to it is the cached image or, failing that, the video's
 * first sample, read on a separate thread under a time limit through BoundedCall. Each attempt
 * ends with one log line.
 */
#include "SkyloomExtension/Diagnostics/StillOnlyMode.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "SkyloomExtension/Concurrency/BoundedCall.hpp"
#include "SkyloomExtension/Logging/LogText.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"

namespace vividra::extension {

namespace fs = std::filesystem;

namespace {

// The display layer this mode put on each surface; entries stay for the process.
struct StillLayers {
    std::mutex mutex;
    std::unordered_map<DisplayKey, std::shared_ptr<layers::Layer>> layers;
};

StillLayers& stillLayers() {
    // Never freed, so the table and its layers stay valid through process exit.
    static auto* const table = new StillLayers();
    return *table;
}

std::shared_ptr<layers::Layer> stillLayer(const std::shared_ptr<layers::Layer>& rootLayer, const DisplayKey& key,
                                          platform::Scheduler& scheduler) {
    StillLayers& table = stillLayers();
    std::lock_guard lock(table.mutex);
    // The table lock stays held while a new layer is built and flushed, so two calls for one key
    // cannot each add a layer.
    if (const auto found = table.layers.find(key); found != table.layers.end()) return found->second;
    auto layer = layers::Layer::make();
    // Only the first call for a key decides the display's scheduler; later calls return the stored
    // layer and ignore the one they pass.
    layer->setVideoDisplay(media::SampleBufferDisplay::create(scheduler), layers::Gravity::resizeAspectFill);
    layer->setFrame(rootLayer->bounds());
    layer->setContentsScale(rootLayer->contentsScale());
    layers::transaction::begin();
    layers::transaction::setDisableActions(true);
    rootLayer->addSublayer(layer);
    layers::transaction::commit();
    layers::transaction::flush();
    table.layers.emplace(key, layer);
    return layer;
}

}  // namespace

namespace Bisect {

bool stillOnly(const fs::path& documents) { return diagnosticSwitch::isPresent(documents, diagnosticSwitch::bisectStill); }

bool stillOnly() { return stillOnly(ExtensionContainer::documents()); }

}  // namespace Bisect

std::optional<media::SampleBuffer> decodeFirstSampleBuffer(const fs::path& video, platform::Scheduler& scheduler,
                                                           std::chrono::nanoseconds limit) {
    // duration_cast truncates, so a limit of 2.0009 s reaches the track load as 2000 ms, while the
    // overall wait uses the exact limit.
    const auto limitMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    return BoundedCall<media::SampleBuffer>().run(
        [video, limitMilliseconds]() -> std::optional<media::SampleBuffer> {
            // The asset and reader live inside the work on its own thread, so a read that was
            // given up keeps them until it returns.
            const media::MediaAsset asset(video);
            const auto track = asset.loadFirstVideoTrack(limitMilliseconds);
            if (!track) return std::nullopt;
            media::PacketReader reader(asset, *track);
            // A missing track or a reader that fails to start gives none; otherwise
            // copyNextSampleBuffer's result is returned as it is.
            if (!reader.startReading()) return std::nullopt;
            return reader.copyNextSampleBuffer();
        },
        scheduler, limit);
}

void bisectShowStill(const std::optional<fs::path>& videoURL, const std::shared_ptr<const media::Image>& cachedStill,
                     const std::shared_ptr<layers::Layer>& rootLayer, const DisplayKey& key,
                     StillOnlyEnvironment environment) {
    platform::Scheduler& scheduler = environment.scheduler ? *environment.scheduler : SerialQueue::defaultScheduler();
    ExtensionLog& log = environment.log ? *environment.log : ExtensionLog::shared();
    const auto layer = stillLayer(rootLayer, key, scheduler);

    std::optional<media::SampleBuffer> sample;
    const char* source = "cachedBMP";
    // If the cached still converts to none, the video is still tried; the source label switches to
    // decodedFrame only when decoding is attempted.
    if (cachedStill) sample = makeStillSampleBuffer(cachedStill);
    if (!sample && videoURL) {
        sample = decodeFirstSampleBuffer(*videoURL, scheduler);
        source = "decodedFrame";
    }
    if (!sample) {
        log.write(fmt::format("  [bisect] display {}: NO still available (cachedStill={}, url={})", key.displayID,
                              logText::boolean(cachedStill != nullptr),
                              videoURL ? videoURL->filename().string() : "nil"));
        return;
    }
    // Marked to show at once rather than wait for a presentation time.
    sample->setDisplayImmediately(true);
    layer->videoDisplay()->enqueue(std::move(*sample));
    log.write(fmt::format("  [bisect] display {}: enqueued still (src={})", key.displayID, source));
}

}  // namespace vividra::extension
