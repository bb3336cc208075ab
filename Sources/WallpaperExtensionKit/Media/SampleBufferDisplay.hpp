#pragma once
// The sample-buffer video display: it takes compressed samples (or stills), decodes them
// on a thread of its own and shows, against its control timebase, the latest frame whose
// time has come. It asks for more samples while it holds fewer than its high-water mark;
// at rate 0 nothing is consumed, so it fills and stops asking. Whoever draws the shown
// frame (a layer's context) hears of each new one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Time/Scheduler.hpp"
#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"
#include "WallpaperExtensionKit/Media/Timebase.hpp"

struct AVCodecContext;

namespace vividra::media {

class SampleBufferDisplay : public std::enable_shared_from_this<SampleBufferDisplay> {
public:
    enum class Status { unknown = 0, rendering = 1, failed = 2 };
    // Posts a block to the serial queue a client named (the queue seam).
    using Post = std::function<void(std::function<void()>)>;

    static constexpr std::size_t defaultHighWaterMark = 8;

    // Wake-ups for frames due later go through `scheduler` (its delays are source-clock
    // seconds of the timebase divided by the rate); it must outlive the display.
    static std::shared_ptr<SampleBufferDisplay> create(platform::Scheduler& scheduler,
                                                       std::size_t highWaterMark = defaultHighWaterMark);
    ~SampleBufferDisplay();
    SampleBufferDisplay(const SampleBufferDisplay&) = delete;
    SampleBufferDisplay& operator=(const SampleBufferDisplay&) = delete;

    void setControlTimebase(std::shared_ptr<Timebase> timebase);
    std::shared_ptr<Timebase> controlTimebase() const;

    // Any thread. Dropped while the display has failed or requires a flush.
    void enqueue(SampleBuffer sample);
    bool isReadyForMoreMediaData() const;
    // `block` is posted through `post` whenever the display is ready for more (once at a
    // time; again after it ran while the display is still ready and the block enqueued
    // something or the display changed while it ran (a failure, a freed slot, the need for
    // a flush), or when readiness comes back). Replaces an earlier request.
    void requestMediaDataWhenReady(Post post, std::function<void()> block);
    // The same on a serial queue (anything with `async(work)`, as the extension's
    // SerialQueue): `block` runs as that queue's work. The queue must stay until
    // stopRequestingMediaData or another request has returned.
    template <typename Queue>
        requires requires(Queue& queue, std::function<void()> work) { queue.async(std::move(work)); }
    void requestMediaDataWhenReady(Queue& queue, std::function<void()> block) {
        requestMediaDataWhenReady(Post([&queue](std::function<void()> work) { queue.async(std::move(work)); }),
                                  std::move(block));
    }
    // Once this returns, the display calls the earlier `post` no more, so the client may let
    // go of its queue.
    void stopRequestingMediaData();

    // Drops every sample not yet shown and resets the decoder; clears a failure and the
    // need for a flush. Keeps the shown image unless `removeDisplayedImage`. `completion`
    // runs on the display's own thread once the decoder was reset.
    void flush(bool removeDisplayedImage = false, std::function<void()> completion = {});

    Status status() const;
    // The failure's text while the status is failed.
    std::optional<std::string> error() const;
    bool requiresFlushToResumeDecoding() const;

    // The frame on screen, if any, and a number that grows with every change of it.
    std::optional<VideoFrame> displayedFrame() const;
    std::uint64_t displayedGeneration() const;
    // Runs, outside the display's locks, after every change of the shown frame.
    void setDisplayedFrameObserver(std::function<void()> observer);

    // Test hooks: the next compressed sample fails to decode with `text`; the display
    // requires a flush before it decodes again.
    void failNextDecode(std::string text);
    void requireFlush();

private:
    struct Decoded {
        MediaTime time;
        VideoFrame frame;
    };
    struct Pending {
        SampleBuffer sample;
        std::uint64_t epoch;
    };
    struct Output {
        std::vector<Decoded> frames;
        std::optional<VideoFrame> immediate;
        std::optional<std::string> failure;
    };

    SampleBufferDisplay(platform::Scheduler& scheduler, std::size_t highWaterMark);
    void start();
    void run(const std::stop_token& stop);
    Output decode(const SampleBuffer& sample);
    void openDecoder(const FormatDescription& format);
    void closeDecoder();
    void receiveFrames(Output& output, bool draining);
    std::optional<VideoFrame> decodeAlone(const SampleBuffer& sample);
    // Shows the latest due frame and arranges the next wake-up; announces changes. False
    // when the display was destroyed meanwhile (by the observer, on its own thread).
    bool present();
    // Runs a client's block; false when the display was destroyed inside it, which only
    // its own thread can see (elsewhere the caller holds the display).
    bool callOut(const std::function<void()>& block);
    bool readyLocked() const;
    void maybePostRequest();

    platform::Scheduler& scheduler_;
    const std::size_t highWaterMark_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::shared_ptr<Timebase> timebase_;
    std::uint64_t timebaseObserver_ = 0;
    std::deque<Pending> pending_;
    std::deque<Decoded> decoded_;
    // Samples the decoder thread took that have not come out as frames yet (being decoded,
    // or held inside the decoder): they count against the high-water mark.
    std::size_t held_ = 0;
    std::optional<VideoFrame> shown_;
    std::uint64_t generation_ = 0;
    std::uint64_t epoch_ = 0;
    bool resetDecoder_ = false;
    std::vector<std::function<void()>> flushCompletions_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    bool requiresFlush_ = false;
    std::optional<std::string> injectedFailure_;
    std::shared_ptr<platform::ScheduledWork> wakeUp_;
    std::function<void()> frameObserver_;

    // Held while the client's `post` runs (taken before `mutex_`); recursive for a post that
    // runs its block at once.
    std::recursive_mutex postMutex_;
    Post requestPost_;
    std::function<void()> requestBlock_;
    std::uint64_t requestToken_ = 0;
    bool requestPosted_ = false;
    // Readiness was signalled while the posted block ran (a failure, a freed slot): cleared
    // as the block starts, read when it is done.
    bool changedDuringBlock_ = false;
    std::uint64_t enqueued_ = 0;

    // Decoder state: touched only on the display's thread.
    AVCodecContext* decoder_ = nullptr;
    std::shared_ptr<const FormatDescription> decoderFormat_;
    std::map<std::int64_t, std::pair<MediaTime, bool>> inDecoder_;  // packet number → time, decode-only
    std::int64_t nextPacketNumber_ = 0;

    // Set by the destructor when it runs on the display's own thread (the flag is on that
    // thread's stack).
    bool* destroyedHere_ = nullptr;
    std::jthread thread_;
};

}  // namespace vividra::media
