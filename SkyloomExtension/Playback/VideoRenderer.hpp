#pragma once
// The renderer of one surface: it reads a video's compressed samples, retimes them so that
// the video loops without end, and feeds them to the display layer's sample-buffer display.
// Its control half pauses (freeing the readers after 30 s), resumes, ramps the rate, sets
// the speed and sizes the layers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/BoundedCall.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"
#include "WallpaperExtensionKit/Media/Timebase.hpp"

namespace vividra::extension {

// A one-frame sample of `image` (BGRA, presentation time zero, no duration, no decode
// time); none when the image has no pixels or its rows do not fit its bytes.
std::optional<media::SampleBuffer> makeStillSampleBuffer(const std::shared_ptr<const media::Image>& image);

// Where a renderer's time comes from and where its lines go. Unset: the queues' default
// scheduler, the system clock and the shared extension log.
struct RendererEnvironment {
    platform::Scheduler* scheduler = nullptr;
    const platform::Clock* clock = nullptr;
    ExtensionLog* log = nullptr;
};

class VideoRenderer : public std::enable_shared_from_this<VideoRenderer> {
public:
    // Asked at the preparation of every pass which file to play next. Any thread.
    using VariantSelector = std::function<std::filesystem::path()>;
    using FirstFrameReady = std::function<void()>;

    using Environment = RendererEnvironment;

    static constexpr const char* queueLabel = "video-renderer";
    static constexpr const char* stillFrameLayerName = "skyloom.stillFrame";
    static constexpr int feedLogBudgetAfterRestart = 4;
    // A sample without a valid positive duration counts as 1/60 s.
    static constexpr media::MediaTime assumedSampleDuration{1, 60};
    // The blocking load of a variant's or switch target's track gives up after this long,
    // as if the file had no video track.
    static constexpr std::chrono::seconds trackLoadLimit{5};
    // Decoder failures in a row rebuild playback at most this often, each after a longer
    // wait; then the renderer keeps its picture until a switch or a resume.
    static constexpr int maximumRecoveries = 3;
    static constexpr std::chrono::milliseconds firstRecoveryDelay{500};

    // A pause this long frees the asset readers.
    static constexpr std::chrono::seconds deepPauseDelay{30};
    // Ramps step 120 times a second, with no leeway.
    static constexpr std::chrono::nanoseconds rampStepInterval{1'000'000'000 / 120};
    static constexpr double rampStepSeconds = 1.0 / 120;
    // Seconds of a ramp over the whole distance from 0 to 1; a shorter distance takes less.
    static constexpr double rampUpDuration = 2.0;
    static constexpr double rampDownDuration = 6.0;
    // A ramp over a smaller distance sets its target at once.
    static constexpr double noRampThreshold = 0.001;
    // A ramp up starts at least here, so that the picture moves at once.
    static constexpr double rampUpFloor = 0.01;
    static constexpr double minimumPlaybackSpeed = 0.5;
    static constexpr double maximumPlaybackSpeed = 1.5;

    // Opens the video, finds its first video track and puts the display layer and the
    // still-frame layer on `rootLayer` (with `stillImage` seeded into the display). Nothing
    // is read or played yet. Throws media::MediaError: the load's error, or "No video track
    // found in <file name>". Blocking.
    static std::shared_ptr<VideoRenderer> create(const std::shared_ptr<layers::Layer>& rootLayer,
                                                 const std::filesystem::path& videoURL,
                                                 std::shared_ptr<const media::Image> stillImage,
                                                 Environment environment = {});
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    std::int64_t debugID() const { return debugID_; }
    const std::shared_ptr<layers::Layer>& displayLayer() const { return displayLayer_; }
    const std::shared_ptr<media::Timebase>& timebase() const { return timebase_; }
    // The display layer's sample-buffer display.
    const std::shared_ptr<media::SampleBufferDisplay>& sampleBufferRenderer() const { return renderer_; }
    bool isPaused() const { return isPaused_.load(); }
    // The plain flag, set on the queue in call order like the control operations below.
    void setPaused(bool paused);
    PlaybackPolicy currentPolicy() const { return currentPolicy_.load(); }
    double playbackSpeed() const { return playbackSpeed_.load(); }

    VariantSelector variantSelector() const;
    void setVariantSelector(VariantSelector selector);

    // Returns at once; playback starts on the renderer's queue. `onFirstFrameReady` runs
    // there exactly once: after the first sample went to the display and the rate was set,
    // or when starting is impossible (released, stopped, no reader).
    void start(FirstFrameReady onFirstFrameReady = {});
    // Returns at once; on the queue, a file with a video track other than the one playing
    // replaces it from its start (the old picture stays until the new first frame). The
    // file last asked for (at creation or by a switch) counts as playing while one of its
    // variants plays.
    void switchVideo(const std::filesystem::path& url);
    // Synchronous: afterwards nothing is read or fed and both layers are off the root.
    // Throws SerialQueue::SyncOnOwnQueue on the renderer's own queue.
    void stop();
    // The file playing (the variant in use), read on the queue. Throws
    // SerialQueue::SyncOnOwnQueue on the renderer's own queue.
    std::filesystem::path diagnosticAssetURL();

    // The control operations return at once: each runs on the renderer's queue, in the
    // order they were called (so "speed, then level" takes effect in that order), after the
    // work queued before it. None of them fails.

    // Both layers to `size` at `scale`, in one transaction without animations.
    void resize(layers::Size size, double scale);
    // Rate 0 at once, the last frame stays; 30 s later the readers are freed.
    void pause();
    // The rate back to the playback speed at once; after a deep pause the readers are rebuilt
    // first, going on from the picture on screen.
    void resume();
    // Held to 0.5…1.5 (1.0 when not finite); a playing renderer takes it at once, a paused
    // one at its next resume or ramp up.
    void setPlaybackSpeed(double speed);
    // A new level only: `paused` pauses, any other level plays; `animated` ramps the rate
    // (up over 2 s, down over 6 s, for the whole distance) instead of setting it.
    void applyPolicy(PlaybackPolicy level, bool animated);

private:
    friend struct VideoRendererTestAccess;

    VideoRenderer(const std::shared_ptr<layers::Layer>& rootLayer, std::shared_ptr<layers::Layer> displayLayer,
                  std::shared_ptr<media::SampleBufferDisplay> renderer, media::MediaAsset asset,
                  media::VideoTrack videoTrack, const std::shared_ptr<const media::Image>& stillImage,
                  const Environment& environment);

    // Steps on the queue.
    void prepareNextReader();
    void prepareNextReaderNow();
    void installNextReader(const media::MediaAsset& asset, const media::VideoTrack& track);
    void swapToNextReader();
    void feedFromCurrentReader();
    void pullStep();
    void recoverFromFailure();
    void recreatePlayback(bool seamlessResume);
    void restartWithCurrentAsset();
    void flushCompleted();
    void generateStillFrame();
    void setPlayingRate();

    // The control half, on the queue.
    void applyPolicyNow(PlaybackPolicy level, bool animated);
    void pauseNow();
    void resumeNow();
    void setPlaybackSpeedNow(double speed);
    void resizeNow(layers::Size size, double scale);
    void scheduleDeepPause();
    void deepPause();
    void rampUp();
    void rampDown();
    void ramp(double target, double fullDuration, std::function<void()> completion);
    // Readers from the current asset, going on from the time the timebase shows, then the rate.
    void rebuildAfterDeepPause();
    void cancelRamp();
    void cancelDeepPause();

    // A reader of `asset`'s `track`, not reading yet; none when it cannot be opened.
    std::shared_ptr<media::PacketReader> makeReader(const media::MediaAsset& asset,
                                                    const media::VideoTrack& track) const;
    // The first video track of `file`, waiting on the queue at most trackLoadLimit (and
    // no longer once stop() began); none on error or time-out.
    std::optional<media::VideoTrack> loadFirstVideoTrackBlocking(const std::filesystem::path& file);
    // The sample with `ptsOffset_` added to its times (from the second pass on).
    media::SampleBuffer retimed(const media::SampleBuffer& sample) const;
    // Moves `lastEnqueuedEnd_` to the end of `sample` when that lies later.
    void noteEnqueued(const media::SampleBuffer& sample);
    void cancelReaders();
    void cancelRecovery();
    void setAsset(media::MediaAsset asset, media::VideoTrack track);
    void setAsset(std::shared_ptr<const media::MediaAsset> asset, media::VideoTrack track);
    // The file of `asset_` from any thread.
    std::filesystem::path assetFile() const;
    std::string assetName() const;

    template <typename Work>
    void onQueue(Work work) {
        queue_.async([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (auto self = weak.lock()) work(*self);
        });
    }

    const std::int64_t debugID_;
    platform::Scheduler& scheduler_;
    ExtensionLog& log_;
    const std::shared_ptr<layers::Layer> displayLayer_;
    const std::shared_ptr<media::Timebase> timebase_;
    const std::shared_ptr<media::SampleBufferDisplay> renderer_;
    const std::shared_ptr<layers::Layer> stillFrameLayer_;

    // Written on the queue under `assetMutex_`; read on the queue without it.
    mutable std::mutex assetMutex_;
    std::shared_ptr<const media::MediaAsset> asset_;
    media::VideoTrack videoTrack_;
    // The file of the creation or of the last switch that took; touched only on the queue.
    std::filesystem::path requestedFile_;

    mutable std::mutex selectorMutex_;
    VariantSelector variantSelector_;

    // Written on the queue (isRunning_ by stop's step there); atomic for readers elsewhere.
    std::atomic<bool> isRunning_{true};
    std::atomic<bool> isPaused_{false};
    std::atomic<double> playbackSpeed_{1.0};
    std::atomic<PlaybackPolicy> currentPolicy_{PlaybackPolicy::full};
    // The running ramp and the pending deep pause; at most one each. Touched only on the queue.
    std::shared_ptr<RepeatingTimer> rampTimer_;
    std::shared_ptr<WorkItem> deepPauseTimer_;

    // Touched only on the queue.
    std::shared_ptr<media::PacketReader> currentReader_;
    std::shared_ptr<media::PacketReader> nextReader_;
    bool flushInFlight_ = false;
    bool restartPending_ = false;
    int feedLogBudget_ = 0;
    media::MediaTime ptsOffset_ = media::MediaTime::zero();
    media::MediaTime lastEnqueuedEnd_ = media::MediaTime::zero();
    // The pass before the one being read (its offset and file): the picture lags the reader
    // by what the display holds, so a seamless rebuild may have to go back into it.
    struct Pass {
        media::MediaTime ptsOffset;
        std::shared_ptr<const media::MediaAsset> asset;
        media::VideoTrack track;
    };
    std::optional<Pass> previousPass_;
    // Rebuilds after decoder failures since a frame was last shown, and the display's
    // frame generation when the last of them began.
    int recoveries_ = 0;
    std::uint64_t generationAtRecovery_ = 0;
    std::shared_ptr<WorkItem> pendingRecovery_;

    // Set by stop(): a blocking track load in progress gives up at once.
    std::mutex loadMutex_;
    bool stopping_ = false;
    std::optional<BoundedCall<media::VideoTrack>> pendingLoad_;

    // Last: its thread runs work that reads the fields above.
    SerialQueue queue_;
};

}  // namespace vividra::extension
