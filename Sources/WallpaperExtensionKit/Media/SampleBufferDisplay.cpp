// Decoding and timed display of samples.
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"

#include "WallpaperExtensionKit/Media/FFmpegErrorText.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vividra::media {
namespace {

std::shared_ptr<const AVFrame> shareFrame(AVFrame* frame) {
    // The last holder of the frame frees it through av_frame_free. The cast is needed because the
    // pointer is held as const.
    return std::shared_ptr<const AVFrame>(frame, [](const AVFrame* f) {
        auto* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
}

}  // namespace

std::shared_ptr<SampleBufferDisplay> SampleBufferDisplay::create(platform::Scheduler& scheduler,
                                                                 std::size_t highWaterMark) {
    // The constructor is private, so new is used instead of make_shared. The thread starts only
    // once the display is owned by a shared pointer, because present and maybePostRequest on that
    // thread call weak_from_this.
    std::shared_ptr<SampleBufferDisplay> display(new SampleBufferDisplay(scheduler, highWaterMark));
    display->start();
    return display;
}

SampleBufferDisplay::SampleBufferDisplay(platform::Scheduler& scheduler, std::size_t highWaterMark)
    : scheduler_(scheduler), highWaterMark_(std::max<std::size_t>(highWaterMark, 1)) {}

void SampleBufferDisplay::start() {
    // The thread captures `this`; the destructor joins or detaches it before the members go away.
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

SampleBufferDisplay::~SampleBufferDisplay() {
    std::shared_ptr<Timebase> timebase;
    {
        std::lock_guard lock(mutex_);
        timebase = timebase_;
        // Cancelling the scheduled wake-up under the lock stops a later present from being
        // scheduled by this display.
        if (wakeUp_) wakeUp_->cancel();
    }
    // The observer is removed after mutex_ is released, as in setControlTimebase, because the
    // observer itself calls present, which takes mutex_.
    if (timebase) timebase->removeObserver(timebaseObserver_);
    thread_.request_stop();
    wake_.notify_all();
    // The last holder may let go inside a flush completion or the frame observer, on the
    // display's own thread: that thread is told (its flag lives on its own stack) and
    // touches nothing of the display after the call returns.
    if (thread_.get_id() == std::this_thread::get_id()) {
        if (destroyedHere_) *destroyedHere_ = true;
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
    // The decoder is freed only after the thread has ended or been told to stop, because only that
    // thread uses it.
    closeDecoder();
}

void SampleBufferDisplay::setControlTimebase(std::shared_ptr<Timebase> timebase) {
    std::shared_ptr<Timebase> previous;
    std::uint64_t previousToken = 0;
    {
        std::lock_guard lock(mutex_);
        // The old timebase and its observer token are taken together under the lock. The token is
        // reset so the destructor does not remove it a second time.
        previous = std::exchange(timebase_, timebase);
        previousToken = timebaseObserver_;
        timebaseObserver_ = 0;
    }
    if (previous) previous->removeObserver(previousToken);
    if (timebase) {
        // The observer holds only a weak pointer, so a timebase that outlives the display does not
        // keep it alive, and a late tick after destruction does nothing.
        const auto token = timebase->addObserver([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->present();
        });
        std::lock_guard lock(mutex_);
        timebaseObserver_ = token;
    }
    // Frames already decoded are matched at once against the new clock, or nothing shows when the
    // timebase is null.
    present();
}

std::shared_ptr<Timebase> SampleBufferDisplay::controlTimebase() const {
    std::lock_guard lock(mutex_);
    return timebase_;
}

void SampleBufferDisplay::enqueue(SampleBuffer sample) {
    {
        std::lock_guard lock(mutex_);
        // Dropped samples are counted as well, so a request block that enqueued anything is posted
        // again after it runs.
        ++enqueued_;
        if (status_ == Status::failed || requiresFlush_) return;
        // The epoch tag lets run discard the result of a sample that was flushed while it was
        // being decoded.
        pending_.push_back(Pending{std::move(sample), epoch_});
    }
    wake_.notify_all();
}

bool SampleBufferDisplay::readyLocked() const {
    if (status_ == Status::failed || requiresFlush_) return true;  // the client must look and flush
    // Everything queued, being decoded or waiting to be shown counts against the mark. For
    // example, with a mark of 8, 3 pending, 1 held and 4 decoded make 8, which is not ready.
    return pending_.size() + held_ + decoded_.size() < highWaterMark_;
}

bool SampleBufferDisplay::isReadyForMoreMediaData() const {
    std::lock_guard lock(mutex_);
    return readyLocked();
}

void SampleBufferDisplay::requestMediaDataWhenReady(Post post, std::function<void()> block) {
    {
        std::lock_guard posting(postMutex_);
        std::lock_guard lock(mutex_);
        // postMutex_ is always taken before mutex_, in the same order as maybePostRequest, so the
        // two cannot deadlock.
        requestPost_ = std::move(post);
        requestBlock_ = std::move(block);
        // A new token makes any block posted for the earlier request return without running.
        // Clearing requestPosted_ lets the new request be posted right away.
        ++requestToken_;
        requestPosted_ = false;
    }
    maybePostRequest();
}

void SampleBufferDisplay::stopRequestingMediaData() {
    // Waits for a post in progress: once this returns the client's queue is never touched again.
    std::lock_guard posting(postMutex_);
    std::lock_guard lock(mutex_);
    requestPost_ = nullptr;
    requestBlock_ = nullptr;
    ++requestToken_;
    requestPosted_ = false;
}

void SampleBufferDisplay::maybePostRequest() {
    // The post call is made while postMutex_ is held, so stopRequestingMediaData waits for it. The
    // mutex is recursive because a post may run the block at once, and the block may enqueue.
    std::lock_guard posting(postMutex_);
    Post post;
    std::uint64_t token = 0;
    {
        std::lock_guard lock(mutex_);
        if (!requestBlock_ || !readyLocked()) return;
        // A block posted and not done yet: one that runs may have looked before this change,
        // so it is posted once more when done (one still waiting to run will see it).
        if (requestPosted_) {
            changedDuringBlock_ = true;
            return;
        }
        requestPosted_ = true;
        post = requestPost_;
        token = requestToken_;
    }
    // The block runs outside the locks. Its token is checked before and after, so a replaced or
    // stopped request neither runs nor touches requestPosted_, which the new request has already
    // reset.
    post([weak = weak_from_this(), token] {
        auto self = weak.lock();
        if (!self) return;
        std::function<void()> block;
        std::uint64_t before = 0;
        {
            std::lock_guard lock(self->mutex_);
            if (self->requestToken_ != token) return;
            block = self->requestBlock_;
            before = self->enqueued_;
            self->changedDuringBlock_ = false;  // the block sees what came before it
        }
        block();
        bool again = false;
        {
            std::lock_guard lock(self->mutex_);
            if (self->requestToken_ != token) return;
            self->requestPosted_ = false;
            // The block is posted again if it enqueued anything, or if readiness changed while it
            // ran.
            again = self->enqueued_ != before || self->changedDuringBlock_;
        }
        if (again) self->maybePostRequest();
    });
}

void SampleBufferDisplay::flush(bool removeDisplayedImage, std::function<void()> completion) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        decoded_.clear();
        // Increasing the epoch makes run discard the output of a sample it took before this flush.
        ++epoch_;
        // The decoder itself is flushed on the display thread, which then runs the completions.
        resetDecoder_ = true;
        // held_ is reset here, since the samples it counted will be discarded.
        held_ = 0;
        if (completion) flushCompletions_.push_back(std::move(completion));
        if (status_ == Status::failed) status_ = Status::unknown;
        error_.reset();
        requiresFlush_ = false;
        if (removeDisplayedImage && shown_) {
            shown_.reset();
            // Removing the shown frame counts as a change, so the generation grows and the
            // observer is told.
            ++generation_;
            removed = true;
        }
    }
    wake_.notify_all();
    if (removed) {
        std::function<void()> observer;
        {
            std::lock_guard lock(mutex_);
            observer = frameObserver_;
        }
        // callOut returns false when the display was destroyed inside the observer. Nothing of the
        // display may be touched after that.
        if (observer && !callOut(observer)) return;
    }
    maybePostRequest();
}

SampleBufferDisplay::Status SampleBufferDisplay::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::string> SampleBufferDisplay::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool SampleBufferDisplay::requiresFlushToResumeDecoding() const {
    std::lock_guard lock(mutex_);
    return requiresFlush_;
}

std::optional<VideoFrame> SampleBufferDisplay::displayedFrame() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::uint64_t SampleBufferDisplay::displayedGeneration() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void SampleBufferDisplay::setDisplayedFrameObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    frameObserver_ = std::move(observer);
}

void SampleBufferDisplay::failNextDecode(std::string text) {
    std::lock_guard lock(mutex_);
    injectedFailure_ = std::move(text);
}

void SampleBufferDisplay::requireFlush() {
    {
        std::lock_guard lock(mutex_);
        requiresFlush_ = true;
        pending_.clear();
        // Queued work is dropped while the flag is set. enqueue then drops new samples, and
        // readiness stays true so the client's block runs and can see the flag.
        decoded_.clear();
    }
    maybePostRequest();
}

bool SampleBufferDisplay::callOut(const std::function<void()>& block) {
    // Off the display thread the caller keeps the display alive, and before run has set the flag
    // there is nothing to check.
    if (thread_.get_id() != std::this_thread::get_id() || !destroyedHere_) {
        block();  // the caller holds the display
        return true;
    }
    // The pointer is copied before the call because `this` may be destroyed inside the block. The
    // flag lives on run's stack, so reading it afterwards stays valid.
    bool* const destroyed = destroyedHere_;
    block();
    return !*destroyed;
}

void SampleBufferDisplay::run(const std::stop_token& stop) {
    bool destroyed = false;
    {
        std::lock_guard lock(mutex_);
        // The flag is published under the lock so the destructor, on this thread, can set it.
        destroyedHere_ = &destroyed;
    }
    while (!stop.stop_requested()) {
        std::optional<Pending> next;
        std::vector<std::function<void()>> completions;
        bool reset = false;
        {
            std::unique_lock lock(mutex_);
            // The wait also returns when a stop is requested. A pending reset is served before the
            // next sample.
            wake_.wait(lock, stop, [&] { return resetDecoder_ || !pending_.empty(); });
            if (stop.stop_requested()) return;
            if (resetDecoder_) {
                resetDecoder_ = false;
                reset = true;
                // The completions are run after the lock is released, because a completion may
                // call back into the display.
                completions.swap(flushCompletions_);
            } else {
                next = std::move(pending_.front());
                pending_.pop_front();
                // The sample counts as held from the moment it is taken, so readiness does not
                // rise while it is being decoded.
                ++held_;
            }
        }
        if (reset) {
            if (decoder_) avcodec_flush_buffers(decoder_);
            inDecoder_.clear();
            for (auto& completion : completions)
                if (!callOut(completion)) return;
            continue;
        }

        // Decoding runs without mutex_, so enqueue and other callers do not wait for the codec.
        Output output = decode(next->sample);
        const auto stillInDecoder = static_cast<std::size_t>(
            std::ranges::count_if(inDecoder_, [](const auto& entry) { return !entry.second.second; }));
        bool immediate = false;
        {
            std::lock_guard lock(mutex_);
            // A flush came while decoding: the frames are dropped, and present and
            // maybePostRequest are skipped for this sample.
            if (next->epoch != epoch_) continue;  // flushed meanwhile
            held_ = output.failure ? 0 : stillInDecoder;
            if (output.failure) {
                status_ = Status::failed;
                error_ = output.failure;
                // After a failure the queues are emptied, so the client sees the failed status
                // instead of more frames.
                pending_.clear();
                decoded_.clear();
            } else {
                for (auto& frame : output.frames) {
                    // upper_bound keeps decoded_ sorted by time, with equal times in arrival
                    // order. Every comparison with an invalid time is false, so frames with
                    // invalid times go to the end.
                    auto at = std::upper_bound(decoded_.begin(), decoded_.end(), frame.time,
                                               [](const MediaTime& t, const Decoded& d) { return t < d.time; });
                    decoded_.insert(at, std::move(frame));
                }
                if (output.immediate) {
                    // An immediate frame replaces the shown one whatever the timebase says.
                    shown_ = std::move(output.immediate);
                    ++generation_;
                    immediate = true;
                    status_ = Status::rendering;
                }
            }
        }
        if (immediate) {
            std::function<void()> observer;
            {
                std::lock_guard lock(mutex_);
                observer = frameObserver_;
            }
            if (observer && !callOut(observer)) return;
        }
        // present returns false when the observer destroyed the display on this thread, so run
        // must return without touching members.
        if (!present()) return;
        maybePostRequest();
    }
}

void SampleBufferDisplay::openDecoder(const FormatDescription& format) {
    // closeDecoder also clears decoderFormat_ and the packet map. On any failure below, decoder_
    // stays null, and decode reports that as a failure.
    closeDecoder();
    const AVCodec* codec = avcodec_find_decoder(format.parameters().codec_id);
    if (!codec) return;
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_) return;
    if (avcodec_parameters_to_context(decoder_, &format.parameters()) < 0) {
        closeDecoder();
        return;
    }
    // Slice threads only: frame threads hold back as many frames as they have threads,
    // so the last frames before a pause or the end of what was fed would not show.
    decoder_->thread_count = 0;
    decoder_->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(decoder_, codec, nullptr) < 0) closeDecoder();
}

void SampleBufferDisplay::closeDecoder() {
    if (decoder_) avcodec_free_context(&decoder_);
    decoderFormat_.reset();
    inDecoder_.clear();
}

void SampleBufferDisplay::receiveFrames(Output& output, bool draining) {
    while (true) {
        // The loop drains every frame that is ready. EAGAIN means the decoder needs input, and EOF
        // means it has been drained; other errors record a failure.
        AVFrame* frame = av_frame_alloc();
        const int status = avcodec_receive_frame(decoder_, frame);
        if (status < 0) {
            av_frame_free(&frame);
            if (status != AVERROR(EAGAIN) && status != AVERROR_EOF)
                output.failure = "The video could not be decoded (" + ffmpegErrorText(status) + ").";
            // After a full drain the context is flushed so it can accept packets again.
            if (draining && status == AVERROR_EOF) avcodec_flush_buffers(decoder_);
            return;
        }
        // The frame's pts is the packet number that decode put in place of the sample's time, so
        // the map gives back the presentation time and the decode-only flag. An unknown number
        // leaves the time invalid.
        const auto found = inDecoder_.find(frame->pts);
        MediaTime time = MediaTime::invalid();
        bool decodeOnly = false;
        if (found != inDecoder_.end()) {
            time = found->second.first;
            decodeOnly = found->second.second;
            inDecoder_.erase(found);
        }
        if (decodeOnly) {
            av_frame_free(&frame);
            continue;
        }
        output.frames.push_back(Decoded{time, VideoFrame{shareFrame(frame), nullptr, time}});
    }
}

// A separate context leaves the main decoder's state and frame order untouched. It is sent one
// packet and then the null packet, so it has to give out the frame now rather than wait for more
// input.
std::optional<VideoFrame> SampleBufferDisplay::decodeAlone(const SampleBuffer& sample) {
    const AVCodec* codec = avcodec_find_decoder(sample.format()->parameters().codec_id);
    if (!codec) return std::nullopt;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return std::nullopt;
    std::optional<VideoFrame> result;
    if (avcodec_parameters_to_context(context, &sample.format()->parameters()) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0 && avcodec_send_packet(context, sample.packet()) >= 0 &&
        avcodec_send_packet(context, nullptr) >= 0) {
        AVFrame* frame = av_frame_alloc();
        if (avcodec_receive_frame(context, frame) >= 0)
            result = VideoFrame{shareFrame(frame), nullptr, sample.presentationTime()};
        else av_frame_free(&frame);
    }
    // The context is freed on every path past its allocation. A failure anywhere gives nullopt.
    avcodec_free_context(&context);
    return result;
}

SampleBufferDisplay::Output SampleBufferDisplay::decode(const SampleBuffer& sample) {
    Output output;
    {
        std::lock_guard lock(mutex_);
        // The injected failure is used up only by a compressed sample; stills pass by it.
        if (injectedFailure_ && sample.packet()) {
            output.failure = std::exchange(injectedFailure_, std::nullopt);
            return output;
        }
    }
    if (sample.image()) {
        VideoFrame frame{nullptr, sample.image(), sample.presentationTime()};
        if (sample.displayImmediately()) output.immediate = frame;
        else output.frames.push_back(Decoded{sample.presentationTime(), frame});
        return output;
    }
    // A packet without a format gives an empty output: no frames and no failure.
    if (!sample.packet() || !sample.format()) return output;

    // Another codec or size (a new pass of another file): the old decoder gives up what it
    // holds, then a new one takes over, so no frame is lost at the boundary.
    if (!decoder_ || !decoderFormat_ || !decoderFormat_->matches(*sample.format())) {
        // Sending the null packet to the old decoder first drains its held frames into this output
        // before it is replaced.
        if (decoder_ && avcodec_send_packet(decoder_, nullptr) >= 0) receiveFrames(output, true);
        openDecoder(*sample.format());
        if (!decoder_) {
            output.failure = "The video could not be decoded (no decoder for its format).";
            return output;
        }
        // The format is recorded only after the decoder has opened, so a failed open retries on
        // the next sample.
        decoderFormat_ = sample.format();
    }

    AVPacket* packet = av_packet_alloc();
    // Timestamps are rewritten on a new reference rather than on the shared sample's packet.
    if (!packet || av_packet_ref(packet, sample.packet()) < 0) {
        av_packet_free(&packet);
        output.failure = "The video could not be decoded (out of memory).";
        return output;
    }
    const std::int64_t number = nextPacketNumber_++;
    // The packet number replaces the sample's times. The decoder carries it through reordering, so
    // frames in any output order map back; for example, I, P, B sent as 0, 1, 2 come out as 0, 2,
    // 1.
    packet->pts = number;
    packet->dts = AV_NOPTS_VALUE;
    inDecoder_[number] = {sample.presentationTime(), sample.decodeOnly()};
    int status = avcodec_send_packet(decoder_, packet);
    if (status == AVERROR(EAGAIN)) {
        receiveFrames(output, false);
        // EAGAIN means output must be read before input is accepted, so frames are taken and the
        // packet is sent once more.
        status = avcodec_send_packet(decoder_, packet);
    }
    av_packet_free(&packet);
    if (status < 0) {
        // The packet never entered the decoder, so its map entry is removed.
        inDecoder_.erase(number);
        output.failure = "The video could not be decoded (" + ffmpegErrorText(status) + ").";
        return output;
    }
    receiveFrames(output, false);
    if (output.failure) return output;
    // The main decoder got the packet too, so later frames that depend on it still decode.
    if (sample.displayImmediately() && !sample.decodeOnly()) output.immediate = decodeAlone(sample);
    return output;
}

bool SampleBufferDisplay::present() {
    std::function<void()> observer;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // Each call cancels the earlier wake-up and schedules a new one if a frame is still
        // waiting.
        if (wakeUp_) {
            wakeUp_->cancel();
            wakeUp_.reset();
        }
        if (!timebase_ || decoded_.empty()) return true;
        std::optional<Decoded> due;
        while (true) {
            const MediaTime now = timebase_->time();
            // Every due frame is taken, but only the last one is kept, so late frames are skipped.
            // For example, at 1.0 the frames at 0.9 and 0.95 are taken, 0.95 is shown, and a
            // wake-up is set for 1.1. Frames with non-numeric times are due at once.
            while (!decoded_.empty() &&
                   (!decoded_.front().time.isNumeric() || decoded_.front().time <= now)) {
                due = std::move(decoded_.front());
                decoded_.pop_front();
            }
            if (decoded_.empty()) break;
            const MediaTime next = decoded_.front().time;
            // No wake-up is scheduled when the timebase returns no delay.
            if (const auto delay = timebase_->sourceSecondsUntil(next)) {
                // The delay is rounded up to whole nanoseconds so the wake-up does not come before
                // the frame is due.
                const auto wait = std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(*delay * 1e9)));
                wakeUp_ = scheduler_.schedule(wait, [weak = weak_from_this()] {
                    if (auto self = weak.lock()) self->present();
                });
            }
            // The clock may have passed the next frame while the wake-up was being set (the
            // delay counts from when the scheduler took it): then that frame is due now.
            if (timebase_->time() < next) break;
            if (wakeUp_) {
                wakeUp_->cancel();
                wakeUp_.reset();
            }
        }
        if (due) {
            shown_ = std::move(due->frame);
            ++generation_;
            status_ = Status::rendering;
            changed = true;
            observer = frameObserver_;
        }
    }
    if (changed) {
        if (observer && !callOut(observer)) return false;
        // Showing a frame freed a slot in decoded_, so readiness may have come back.
        maybePostRequest();
    }
    return true;
}

}  // namespace vividra::media
