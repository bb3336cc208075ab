// The decoding pipeline of a surface: creation, the pull loop, seamless passes with their
// variants, recovery from decoder failures, switching with a coalesced flush, and stop.
#include "SkyloomExtension/Playback/VideoRenderer.hpp"

#include <fmt/format.h>

#include <cstring>

#include "SkyloomExtension/Logging/LogText.hpp"

namespace vividra::extension {

using media::MediaTime;
using media::SampleBuffer;
using logText::decimal;
// Booleans in trace lines are printed through logText::boolean under this shorter name.
constexpr auto text = logText::boolean;

namespace {

// One counter for the whole process, guarded by its mutex, so renderers created on several threads
// at once still get distinct IDs: the first gets 1, the next 2, and so on.
std::mutex idCounterMutex;
std::int64_t idCounter = 0;

std::int64_t nextDebugID() {
    std::lock_guard lock(idCounterMutex);
    return ++idCounter;
}

// Status enums go into log lines as their plain integer values.
int raw(media::SampleBufferDisplay::Status status) { return static_cast<int>(status); }
int raw(media::PacketReader::Status status) { return static_cast<int>(status); }

// The display's error text, or `none` when it reports no error; recovery passes "unknown" and the
// restart trace passes "-".
std::string errorOf(const media::SampleBufferDisplay& display, const char* none) {
    const auto error = display.error();
    return error ? *error : none;
}

}  // namespace

std::optional<SampleBuffer> makeStillSampleBuffer(const std::shared_ptr<const media::Image>& image) {
    // A null image, or one with no width or height, gives no sample, so the constructor then seeds
    // nothing.
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(image->width) * 4;
    // Each row needs 4 bytes per pixel, and the bytes must reach the end of the last row, which
    // needs no padding after it: width 100, height 2 and stride 448 give rowBytes 400 and need at
    // least 448 + 400 = 848 bytes.
    if (image->stride < static_cast<int>(rowBytes) ||
        image->pixels.size() < static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(image->height - 1) + rowBytes)
        return std::nullopt;
    // A buffer of the image's size with rows of its own width, the picture drawn into it.
    auto buffer = std::make_shared<media::Image>();
    buffer->width = image->width;
    buffer->height = image->height;
    // The copy is packed tightly: its stride is rowBytes, so padding at the end of the source rows
    // is dropped (800 bytes for the example above).
    buffer->stride = static_cast<int>(rowBytes);
    buffer->pixels.resize(rowBytes * static_cast<std::size_t>(image->height));
    // Row by row, rowBytes bytes are copied from offset stride × row in the source to rowBytes ×
    // row in the copy.
    for (int row = 0; row < image->height; ++row)
        std::memcpy(buffer->pixels.data() + rowBytes * static_cast<std::size_t>(row),
                    image->pixels.data() + static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(row),
                    rowBytes);
    return SampleBuffer(std::shared_ptr<const media::Image>(std::move(buffer)));
}

std::shared_ptr<VideoRenderer> VideoRenderer::create(const std::shared_ptr<layers::Layer>& rootLayer,
                                                     const std::filesystem::path& videoURL,
                                                     std::shared_ptr<const media::Image> stillImage,
                                                     Environment environment) {
    // Opening the file and finding its track happen before any layer is built, so a throw here
    // leaves the root layer untouched.
    media::MediaAsset asset(videoURL);
    media::VideoTrack track = asset.requireFirstVideoTrack();

    // Unset parts of the environment are filled in here, so the constructor can dereference all
    // three pointers without checks.
    if (!environment.scheduler) environment.scheduler = &SerialQueue::defaultScheduler();
    if (!environment.clock) environment.clock = &platform::SystemClock::shared();
    if (!environment.log) environment.log = &ExtensionLog::shared();

    auto display = media::SampleBufferDisplay::create(*environment.scheduler);
    auto displayLayer = layers::Layer::make();
    // The display layer covers the root's bounds at the root's scale and fills them with the
    // video's aspect kept.
    const auto bounds = rootLayer->bounds();
    displayLayer->setVideoDisplay(display, layers::Gravity::resizeAspectFill);
    displayLayer->setFrame(bounds);
    displayLayer->setContentsScale(rootLayer->contentsScale());
    displayLayer->setOpaque(true);
    // The display of this platform has no private compositing switch to turn off: the layer
    // never responds to it, so that step is skipped.

    return std::shared_ptr<VideoRenderer>(new VideoRenderer(rootLayer, std::move(displayLayer), std::move(display),
                                                            std::move(asset), std::move(track), stillImage,
                                                            environment));
}

// requestedFile_ is read from asset_ after asset_ was moved in; this depends on asset_ being
// declared before requestedFile_.
VideoRenderer::VideoRenderer(const std::shared_ptr<layers::Layer>& rootLayer,
                             std::shared_ptr<layers::Layer> displayLayer,
                             std::shared_ptr<media::SampleBufferDisplay> renderer, media::MediaAsset asset,
                             media::VideoTrack videoTrack, const std::shared_ptr<const media::Image>& stillImage,
                             const Environment& environment)
    : debugID_(nextDebugID()),
      scheduler_(*environment.scheduler),
      log_(*environment.log),
      displayLayer_(std::move(displayLayer)),
      timebase_(std::make_shared<media::Timebase>(*environment.clock)),
      renderer_(std::move(renderer)),
      stillFrameLayer_(layers::Layer::make()),
      asset_(std::make_shared<const media::MediaAsset>(std::move(asset))),
      videoTrack_(std::move(videoTrack)),
      requestedFile_(asset_->file()),
      queue_(queueLabel, *environment.scheduler) {
    // The still-frame layer starts fully transparent; its name lets a later renderer on the same
    // root find and remove it.
    stillFrameLayer_->setFrame(rootLayer->bounds());
    stillFrameLayer_->setContentsGravity(layers::Gravity::resizeAspectFill);
    stillFrameLayer_->setContentsScale(rootLayer->contentsScale());
    stillFrameLayer_->setOpacity(0.0);
    stillFrameLayer_->setName(stillFrameLayerName);

    // The timebase drives the display's clock: at time zero and rate zero the display shows the
    // seeded still but plays nothing until start() sets a rate.
    timebase_->setTime(MediaTime::zero());
    timebase_->setRate(0.0);
    renderer_->setControlTimebase(timebase_);

    // The layer changes run in one transaction with actions disabled, so nothing animates; only
    // sublayers with the still-frame name are removed here, so an older display layer stays until
    // its own renderer's stop().
    layers::transaction::begin();
    layers::transaction::setDisableActions(true);
    for (const auto& layer : rootLayer->sublayers())
        if (layer->name() == stillFrameLayerName) layer->removeFromSuperlayer();
    rootLayer->addSublayer(displayLayer_);
    rootLayer->addSublayer(stillFrameLayer_);
    log_.trace([&] {
        return fmt::format("  [Renderer #{}] CREATED for {}, displayLayer=ObjectIdentifier({}), rootLayer sublayers={}",
                           debugID_, assetName(), static_cast<const void*>(displayLayer_.get()),
                           rootLayer->sublayers().size());
    });
    // A still that makeStillSampleBuffer rejects (null, empty, or too few bytes) is skipped; the
    // else branch then logs whether an image was given at all.
    if (auto still = stillImage ? makeStillSampleBuffer(stillImage) : std::nullopt) {
        // Shown at once rather than at its presentation time, since the timebase is not running
        // yet.
        still->setDisplayImmediately(true);
        renderer_->enqueue(std::move(*still));
        log_.trace([&] {
            return fmt::format("  [Renderer #{}] Seeded still into display layer ({}x{})", debugID_,
                               stillImage->width, stillImage->height);
        });
    } else {
        log_.trace([&] {
            return fmt::format("  [Renderer #{}] No still to seed (stillImage present: {})", debugID_,
                               text(stillImage != nullptr));
        });
    }
    // Committed and flushed at once, so the new layers and the still are in place when the
    // constructor returns.
    layers::transaction::commit();
    layers::transaction::flush();
}

VideoRenderer::~VideoRenderer() {
    {
        // The queue's thread is joined below: a track load it waits for gives up now.
        std::lock_guard lock(loadMutex_);
        if (pendingLoad_) pendingLoad_->abandon();
    }
    // The display may outlive the renderer on the root layer: it must never post to the
    // queue again, and nothing reads for it any more.
    renderer_->stopRequestingMediaData();
    // Readers and timers are cancelled so that no reading, deep pause or ramp step stays pending
    // for a renderer that is gone.
    if (currentReader_) currentReader_->cancelReading();
    if (nextReader_) nextReader_->cancelReading();
    if (deepPauseTimer_) deepPauseTimer_->cancel();
    if (rampTimer_) rampTimer_->cancel();
}

// The selector is copied out under its mutex, so another thread can replace it while the queue
// calls its own copy.
VideoRenderer::VariantSelector VideoRenderer::variantSelector() const {
    std::lock_guard lock(selectorMutex_);
    return variantSelector_;
}

void VideoRenderer::setVariantSelector(VariantSelector selector) {
    std::lock_guard lock(selectorMutex_);
    variantSelector_ = std::move(selector);
}

// Locked because this also runs off the queue (start()'s first trace runs on the caller's thread),
// while asset_ is written on the queue.
std::filesystem::path VideoRenderer::assetFile() const {
    std::lock_guard lock(assetMutex_);
    return asset_->file();
}

std::string VideoRenderer::assetName() const { return assetFile().filename().string(); }

void VideoRenderer::setAsset(media::MediaAsset asset, media::VideoTrack track) {
    setAsset(std::make_shared<const media::MediaAsset>(std::move(asset)), std::move(track));
}

// The pointer is stored as given; recreatePlayback hands the previous pass's pointer back and
// decides by comparing pointers, not file names.
void VideoRenderer::setAsset(std::shared_ptr<const media::MediaAsset> asset, media::VideoTrack track) {
    std::lock_guard lock(assetMutex_);
    asset_ = std::move(asset);
    videoTrack_ = std::move(track);
}

// Any std::exception from opening the reader becomes a null pointer; each caller treats null as
// "cannot read" and logs or gives up instead of throwing on the queue.
std::shared_ptr<media::PacketReader> VideoRenderer::makeReader(const media::MediaAsset& asset,
                                                               const media::VideoTrack& track) const {
    try {
        return std::make_shared<media::PacketReader>(asset, track);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void VideoRenderer::start(FirstFrameReady onFirstFrameReady) {
    log_.trace([&] { return fmt::format("  [start #{}] asset={}", debugID_, assetName()); });
    // The work holds only a weak pointer, so a renderer released before it runs is not kept alive.
    queue_.async([weak = weak_from_this(), callback = std::move(onFirstFrameReady)] {
        // finish() runs the callback on every path, so the caller is told exactly once even when
        // nothing can start.
        const auto finish = [&callback] {
            if (callback) callback();
        };
        const auto self = weak.lock();
        if (!self) return finish();
        if (!self->isRunning_) {
            self->log_.trace([&] { return fmt::format("  [start #{}] aborted — already stopped", self->debugID_); });
            return finish();
        }
        auto reader = self->makeReader(*self->asset_, self->videoTrack_);
        if (!reader) return finish();
        reader->startReading();
        // The first sample is enqueued at time zero in its own transaction, before the rate is
        // set, so the first frame is up when the caller hears of it.
        self->timebase_->setTime(MediaTime::zero());
        if (auto first = reader->copyNextSampleBuffer()) {
            layers::transaction::begin();
            layers::transaction::setDisableActions(true);
            self->renderer_->enqueue(std::move(*first));
            layers::transaction::commit();
            layers::transaction::flush();
        }
        // The first pass has no offset and nothing counted yet; the rate takes the current speed.
        self->currentReader_ = std::move(reader);
        self->ptsOffset_ = MediaTime::zero();
        self->lastEnqueuedEnd_ = MediaTime::zero();
        self->timebase_->setRate(self->playbackSpeed_.load());
        // The callback runs before the next reader is prepared and feeding begins;
        // prepareNextReader only posts its work, so the variant choice and any blocking load run
        // later as their own steps on the queue.
        finish();
        self->prepareNextReader();
        self->feedFromCurrentReader();
    });
}

void VideoRenderer::feedFromCurrentReader() {
    // An earlier request is cancelled first, so the display holds at most one request, always for
    // the current reader.
    renderer_->stopRequestingMediaData();
    // The display calls back on the renderer's queue holding only a weak pointer, so pull steps
    // run in order with all other queue work.
    renderer_->requestMediaDataWhenReady(queue_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pullStep();
    });
}

SampleBuffer VideoRenderer::retimed(const SampleBuffer& sample) const {
    // The first pass (offset zero) keeps the file's own times; later passes shift presentation and
    // decode times by the offset and leave the duration alone: with offset 10 s, a sample at 2 s
    // is presented at 12 s.
    if (!(ptsOffset_ > MediaTime::zero())) return sample;
    const auto shift = [this](const MediaTime& time) {
        // An invalid time stays invalid, so a sample without a decode time keeps none.
        return time.isValid() ? time + ptsOffset_ : MediaTime::invalid();
    };
    SampleBuffer copy = sample.retimed(shift(sample.presentationTime()), shift(sample.decodeTime()), sample.duration());
    // A sum past what a time can hold comes out invalid: the sample keeps its own times.
    if (sample.presentationTime().isValid() && !copy.presentationTime().isValid()) return sample;
    return copy;
}

void VideoRenderer::noteEnqueued(const SampleBuffer& sample) {
    const MediaTime start = sample.presentationTime();
    if (!start.isValid()) return;
    const MediaTime duration = sample.duration();
    // A missing, invalid or non-positive duration counts as assumedSampleDuration: a sample
    // starting at 12 s then ends at 12 s + 1/60 s.
    const MediaTime d = duration.isValid() && duration > MediaTime::zero() ? duration : assumedSampleDuration;
    const MediaTime end = start + d;
    // Only a later end moves the mark, so samples enqueued out of presentation order never pull it
    // back; swapToNextReader takes the mark as the next pass's offset.
    if (end > lastEnqueuedEnd_) lastEnqueuedEnd_ = end;
}

void VideoRenderer::pullStep() {
    // After stop() clears isRunning_, the next request from the display ends all requests.
    if (!isRunning_) {
        renderer_->stopRequestingMediaData();
        return;
    }
    // A failed display gets no more samples; recoverFromFailure decides whether to rebuild or give
    // up.
    if (renderer_->status() == media::SampleBufferDisplay::Status::failed) {
        recoverFromFailure();
        return;
    }
    if (renderer_->requiresFlushToResumeDecoding()) {
        log_.trace([&] {
            return fmt::format("  [feed #{}] requiresFlushToResumeDecoding=YES → renderer.flush() (frames enqueued "
                               "after may be discarded); status={}",
                               debugID_, raw(renderer_->status()));
        });
        renderer_->flush();
    }
    // tick counts the samples enqueued in this step, only for the log lines.
    int tick = 0;
    // A failure that comes up meanwhile ends the tick (the display drops what it is given
    // then); the display asks again and the next step recovers.
    while (renderer_->isReadyForMoreMediaData() && renderer_->status() != media::SampleBufferDisplay::Status::failed) {
        // A missing reader counts as an exhausted one.
        auto sample = currentReader_ ? currentReader_->copyNextSampleBuffer() : std::nullopt;
        if (!sample) {
            if (feedLogBudget_ > 0) {
                log_.trace([&] {
                    return fmt::format("  [feed #{}] reader exhausted after enqueuing this tick={}; status={} → "
                                       "swapToNextReader",
                                       debugID_, tick, raw(renderer_->status()));
                });
            }
            // Requests stop before the swap, so the display does not call again for a reader with
            // nothing left.
            renderer_->stopRequestingMediaData();
            // A rebuild or restart queued meanwhile replaces the reader: this swap is then stale.
            onQueue([exhausted = currentReader_](VideoRenderer& self) {
                if (self.currentReader_ == exhausted) self.swapToNextReader();
            });
            return;
        }
        // Each sample is shifted into the current pass and its end recorded before the display
        // takes it.
        SampleBuffer toEnqueue = retimed(*sample);
        ++tick;
        noteEnqueued(toEnqueue);
        renderer_->enqueue(std::move(toEnqueue));
    }
    // feedLogBudget_ limits tick traces: after a restart it is 4, so the first four ticks are
    // traced and the rest stay quiet; the exhausted line needs budget but does not spend it.
    if (feedLogBudget_ > 0) {
        --feedLogBudget_;
        log_.trace([&] {
            return fmt::format("  [feed #{}] tick enqueued={} status={} requiresFlush={} ready={} timebase={}", debugID_,
                               tick, raw(renderer_->status()), text(renderer_->requiresFlushToResumeDecoding()),
                               text(renderer_->isReadyForMoreMediaData()), decimal(timebase_->time().seconds()));
        });
    }
}

void VideoRenderer::recoverFromFailure() {
    // No feeding while the failure is handled; a scheduled rebuild registers a new request.
    renderer_->stopRequestingMediaData();
    // A frame shown since the last rebuild ends the episode: this failure starts a new one.
    if (renderer_->displayedGeneration() != generationAtRecovery_) recoveries_ = 0;
    const int failuresBefore = recoveries_;
    const std::string error = errorOf(*renderer_, "unknown");
    if (recoveries_ < maximumRecoveries) {
        // The wait doubles with each failure of an episode: 500 ms, 1000 ms, then 2000 ms for
        // counts 0, 1 and 2; at count 3 no rebuild is scheduled.
        const auto delay = firstRecoveryDelay * (1 << recoveries_);
        ++recoveries_;
        // Kept in pendingRecovery_ so a switch or resume can cancel it; the rebuild starts the
        // file from zero, and the rate then follows the pause state.
        pendingRecovery_ = queue_.asyncAfter(delay, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self || !self->isRunning_) return;
            self->pendingRecovery_.reset();
            self->recreatePlayback(false);
            self->setPlayingRate();
        });
    } else {
        // The file does not decode: keep what is on screen, read nothing, schedule nothing,
        // until a switch or a resume starts playback again.
        cancelReaders();
        // With requests stopped above and no reader left, no pull step runs until a rebuild or
        // restart makes a new reader.
        currentReader_.reset();
    }
    // The lines come once the rebuild is scheduled.
    if (failuresBefore == 0) {
        log_.write("  [Renderer] Status failed: " + error + ", recovering");
    } else {
        log_.trace([&] {
            return fmt::format("  [Renderer #{}] Status failed again ({} of {}): {}", debugID_, failuresBefore,
                               maximumRecoveries, error);
        });
    }
    // Three failures in a row each schedule a rebuild; the fourth finds the count at 3, gives up
    // and reports maximumRecoveries + 1 = 4.
    if (failuresBefore >= maximumRecoveries) {
        log_.write(fmt::format("  [Renderer #{}] Decoding failed {} times in a row; holding the last frame of {}",
                               debugID_, maximumRecoveries + 1, assetName()));
    }
}

// A paused renderer stays at rate zero; otherwise the timebase runs at the current speed.
void VideoRenderer::setPlayingRate() { timebase_->setRate(isPaused_ ? 0.0 : playbackSpeed_.load()); }

// Cancelled and dropped, so no rebuild from an earlier failure runs after this.
void VideoRenderer::cancelRecovery() {
    if (pendingRecovery_) pendingRecovery_->cancel();
    pendingRecovery_.reset();
}

// The current reader is only cancelled, leaving its pointer for the caller to replace or clear;
// the next reader is dropped, so a later swap opens or prepares a new one.
void VideoRenderer::cancelReaders() {
    if (currentReader_) currentReader_->cancelReading();
    if (nextReader_) nextReader_->cancelReading();
    nextReader_.reset();
}

void VideoRenderer::prepareNextReader() {
    // Posted rather than run here, so the selector call and a possible blocking track load form
    // their own step on the queue, after the work already queued.
    onQueue([](VideoRenderer& self) { self.prepareNextReaderNow(); });
}

void VideoRenderer::prepareNextReaderNow() {
    if (!isRunning_) return;
    // The selector is asked once per pass; no selector, or the file already playing, reuses the
    // current asset and track without loading anything.
    const VariantSelector selector = variantSelector();
    const std::optional<std::filesystem::path> chosen = selector ? std::optional(selector()) : std::nullopt;
    if (!chosen || *chosen == asset_->file()) {
        installNextReader(*asset_, videoTrack_);
        return;
    }
    // A variant without a loadable track leaves no next reader; the swap then opens a fallback
    // reader of the current asset.
    if (auto track = loadFirstVideoTrackBlocking(*chosen)) {
        installNextReader(media::MediaAsset(*chosen), *track);
    } else {
        log_.trace([&] { return "  [Renderer] No video track in variant: " + chosen->filename().string(); });
    }
}

void VideoRenderer::installNextReader(const media::MediaAsset& asset, const media::VideoTrack& track) {
    // A reader that cannot be opened leaves nextReader_ as it was; only a successful one is
    // installed.
    auto reader = makeReader(asset, track);
    if (!reader) {
        log_.trace([] { return std::string("  [Renderer] Failed to create next reader"); });
        return;
    }
    nextReader_ = std::move(reader);
}

std::optional<media::VideoTrack> VideoRenderer::loadFirstVideoTrackBlocking(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const BoundedCall<media::VideoTrack> load;
    {
        // Registered under loadMutex_ so stop() and the destructor can abandon the load from
        // another thread; once stop() has begun, it is abandoned before it runs.
        std::lock_guard lock(loadMutex_);
        if (stopping_) load.abandon();
        pendingLoad_ = load;
    }
    // The start is told once the limit counts: a clock moved on from then ends the wait.
    const auto track = load.run(
        [file] { return media::MediaAsset(file).loadFirstVideoTrack(trackLoadLimit); }, scheduler_, trackLoadLimit,
        [&] {
            log_.trace([&] { return "  [load] blocking-load START " + name + " (queue will block until AVF replies)"; });
        });
    {
        // Cleared when the load returns, so a later stop() finds nothing to abandon.
        std::lock_guard lock(loadMutex_);
        pendingLoad_.reset();
    }
    log_.trace([&] { return "  [load] blocking-load DONE " + name + " track=" + (track ? "ok" : "nil"); });
    return track;
}

void VideoRenderer::swapToNextReader() {
    renderer_->stopRequestingMediaData();
    // The pass now ending is remembered with its offset and file before the offset moves, so a
    // seamless rebuild can return to it while its frames are still on screen.
    previousPass_ = Pass{ptsOffset_, asset_, videoTrack_};
    // The next pass starts where the latest enqueued sample ends: if the first pass of a 10 s file
    // ends at 10 s, the new offset is 10 s and a sample at 0.5 s is presented at 10.5 s.
    ptsOffset_ = lastEnqueuedEnd_;
    if (nextReader_) {
        // A next reader of another file (a variant) makes that file current; requestedFile_ is
        // left alone, so switchVideo still treats the asked-for file as playing.
        if (nextReader_->asset().file() != asset_->file()) {
            setAsset(nextReader_->asset(), nextReader_->track());
            log_.trace([&] { return "  [Renderer] Switched variant: " + asset_->file().filename().string(); });
        }
        currentReader_ = std::exchange(nextReader_, nullptr);
    } else {
        // Without a prepared reader, a new one is opened from the current asset here, on the
        // queue.
        log_.trace([] { return std::string("  [Renderer] Next reader not ready, creating synchronously"); });
        auto reader = makeReader(*asset_, videoTrack_);
        if (!reader) {
            log_.trace([] { return std::string("  [Renderer] Failed to create fallback reader"); });
            // On failure the swap ends without feeding: no request is registered.
            return;
        }
        currentReader_ = std::move(reader);
    }
    currentReader_->startReading();
    prepareNextReader();
    feedFromCurrentReader();
}

void VideoRenderer::recreatePlayback(bool seamlessResume) {
    log_.trace([&] {
        return fmt::format("  [recreatePlayback #{}] seamless={} asset={}", debugID_, text(seamlessResume),
                           assetName());
    });
    renderer_->stopRequestingMediaData();
    cancelReaders();
    const MediaTime now = timebase_->time();
    // Seamless only when asked and the timebase shows a numeric positive time; otherwise playback
    // restarts from zero.
    const bool seamless = seamlessResume && now.isNumeric() && now > MediaTime::zero();
    if (seamlessResume) {
        // A resume starts over: a rebuild still waiting after a failure is not needed.
        cancelRecovery();
        // A resume gives decoding a fresh count of failures.
        recoveries_ = 0;
    }
    // The picture stays while playback is rebuilt: after a decoder failure too, so that a
    // file that does not decode leaves its last frame (or the still) on the surface.
    renderer_->flush(false);
    generationAtRecovery_ = renderer_->displayedGeneration();

    // The picture may lag the reader into the pass before: with the previous pass at offset 10 s,
    // the current one at 20 s and the timebase at 18 s, the offset goes back to 10 s, and when
    // that pass had another asset pointer, its asset and track return.
    if (seamless && now < ptsOffset_ && previousPass_ && !(now < previousPass_->ptsOffset)) {
        ptsOffset_ = previousPass_->ptsOffset;
        if (previousPass_->asset != asset_) setAsset(previousPass_->asset, previousPass_->track);
    }
    // The remembered pass is cleared in every case, since the new reader starts a new chain of
    // passes.
    previousPass_.reset();
    auto reader = makeReader(*asset_, videoTrack_);
    // With no reader, nothing is fed and the surface keeps its picture until a later rebuild or
    // switch.
    if (!reader) {
        log_.write("  [recreatePlayback] FAILED to create AVAssetReader for " + assetName());
        currentReader_.reset();
        return;
    }
    if (seamless) {
        // Continue within the pass on screen: its position in the file is the timebase time
        // less the pass's offset. The reader runs ahead of the picture, so the picture may
        // still show the end of the pass before the one being read: go back to that one.
        const MediaTime position = now - ptsOffset_;
        // In the example above the reader starts 18 − 10 = 8 s into the file; a negative position
        // is held to zero.
        reader->setTimeRange(position > MediaTime::zero() ? position : MediaTime::zero(),
                             MediaTime::positiveInfinity());
    }
    reader->startReading();
    currentReader_ = reader;
    if (seamless) {
        // The mark is at least the time on screen and the offset, so the next pass's offset never
        // falls behind the picture.
        lastEnqueuedEnd_ = now > ptsOffset_ ? now : ptsOffset_;
    } else {
        // A full rebuild sets offset, mark and timebase to zero; the rate is left to the caller.
        ptsOffset_ = MediaTime::zero();
        lastEnqueuedEnd_ = MediaTime::zero();
        timebase_->setTime(MediaTime::zero());
    }
    // The first sample, retimed into the pass, is shown at once, so the picture updates even
    // before a rate is set.
    if (auto first = reader->copyNextSampleBuffer()) {
        SampleBuffer sample = retimed(*first);
        sample.setDisplayImmediately(true);
        noteEnqueued(sample);
        renderer_->enqueue(std::move(sample));
    }
    prepareNextReader();
    feedFromCurrentReader();
}

void VideoRenderer::switchVideo(const std::filesystem::path& url) {
    log_.trace([&] { return fmt::format("  [switchVideo #{}] REQUEST target={}", debugID_, url.filename().string()); });
    // The whole switch runs on the queue, in order with the feeding, and does nothing once
    // stopped.
    onQueue([url](VideoRenderer& self) {
        if (!self.isRunning_) return;
        const std::string name = url.filename().string();
        // The file last asked for counts as playing while a variant of it plays: asking
        // again (every refresh of the managed desktop does) keeps the position.
        if (url == self.asset_->file() || url == self.requestedFile_) {
            self.log_.trace([&] { return fmt::format("  [switchVideo #{}] DEDUP: already on {}", self.debugID_, name); });
            return;
        }
        // The target's track is loaded on the queue, blocking it for at most trackLoadLimit; a
        // file without a video track leaves the current playback untouched.
        auto track = self.loadFirstVideoTrackBlocking(url);
        if (!track) {
            self.log_.trace([&] { return fmt::format("  [switchVideo #{}] no video track in {}", self.debugID_, name); });
            return;
        }
        // The asset changes first and requestedFile_ after, then the restart reads from the new
        // asset.
        self.setAsset(media::MediaAsset(url), std::move(*track));
        self.requestedFile_ = url;
        self.log_.trace([&] { return fmt::format("  [switchVideo #{}] restarting from 0 → {}", self.debugID_, name); });
        self.restartWithCurrentAsset();
    });
}

void VideoRenderer::restartWithCurrentAsset() {
    log_.trace([&] {
        return fmt::format("  [restart #{}] ENTER flushInFlight={} restartPending={} asset={}", debugID_,
                           text(flushInFlight_), text(restartPending_), assetName());
    });
    // Only one flush runs at a time: a restart asked for meanwhile is only marked, and the
    // finished flush restarts once more with whatever asset_ then holds, so switching to A and
    // quickly to B plays only B.
    if (flushInFlight_) {
        restartPending_ = true;
        log_.trace([&] {
            return fmt::format("  [restart #{}] flush in flight → coalescing to latest ({})", debugID_, assetName());
        });
        return;
    }
    // Before flushing: no recovery pending and a fresh failure count, rate zero, no requests and
    // no readers.
    flushInFlight_ = true;
    cancelRecovery();
    recoveries_ = 0;
    timebase_->setRate(0.0);
    renderer_->stopRequestingMediaData();
    cancelReaders();
    log_.trace([&] { return fmt::format("  [restart #{}] flushing decoder for {}", debugID_, assetName()); });
    // The picture stays through the flush; its completion may run off the queue, so it only posts
    // flushCompleted back onto it.
    renderer_->flush(false, [weak = weak_from_this(), &log = log_] {
        const auto self = weak.lock();
        if (!self) {
            log.write("  [restart] FLUSH-CB but self gone (flushInFlight leaks!)");
            return;
        }
        self->log_.trace([&] {
            return fmt::format("  [restart #{}] FLUSH-CB fired (rendererStatus={}) → hop to queue", self->debugID_,
                               raw(self->renderer_->status()));
        });
        self->onQueue([](VideoRenderer& renderer) { renderer.flushCompleted(); });
    });
}

void VideoRenderer::flushCompleted() {
    // Cleared first so that a coalesced restart below starts its own flush instead of being marked
    // pending again.
    flushInFlight_ = false;
    log_.trace([&] {
        return fmt::format("  [restart #{}] FLUSH-CB on queue: flushInFlight→false, restartPending={}, asset={}, "
                           "isRunning={}",
                           debugID_, text(restartPending_), assetName(), text(isRunning_));
    });
    if (restartPending_) {
        restartPending_ = false;
        log_.trace([&] { return fmt::format("  [restart #{}] coalesced → restarting to {}", debugID_, assetName()); });
        restartWithCurrentAsset();
        return;
    }
    // A stop during the flush leaves no reader and no feeding.
    if (!isRunning_) return;
    auto reader = makeReader(*asset_, videoTrack_);
    if (!reader) {
        log_.write(fmt::format("  [restart #{}] FAILED to create AVAssetReader for {}", debugID_, assetName()));
        currentReader_.reset();
        return;
    }
    reader->startReading();
    currentReader_ = reader;
    // A restart always begins a fresh loop: offset, mark, remembered pass and timebase back to
    // zero, and the current generation recorded for failure counting.
    ptsOffset_ = MediaTime::zero();
    lastEnqueuedEnd_ = MediaTime::zero();
    previousPass_.reset();
    timebase_->setTime(MediaTime::zero());
    generationAtRecovery_ = renderer_->displayedGeneration();
    if (auto first = reader->copyNextSampleBuffer()) {
        // The first frame of the new file replaces the old picture at once; at offset zero it
        // needs no retiming.
        first->setDisplayImmediately(true);
        noteEnqueued(*first);
        renderer_->enqueue(std::move(*first));
    }
    setPlayingRate();
    log_.trace([&] {
        return fmt::format("  [restart #{}] playing {} rate={} rendererStatus={} requiresFlush={} readerStatus={} err={}",
                           debugID_, assetName(), isPaused_ ? "0" : "1", raw(renderer_->status()),
                           text(renderer_->requiresFlushToResumeDecoding()), raw(reader->status()),
                           errorOf(*renderer_, "-"));
    });
    feedLogBudget_ = feedLogBudgetAfterRestart;
    prepareNextReader();
    feedFromCurrentReader();
}

// Only logs: the display layer already keeps its last frame, so no separate still is made.
void VideoRenderer::generateStillFrame() {
    log_.trace([&] {
        return fmt::format("  [generateStillFrame #{}] skipped (no-op still; last frame held by displayLayer)",
                           debugID_);
    });
}

void VideoRenderer::stop() {
    // A sync onto the renderer's own queue would wait on itself, so such a call is refused with an
    // exception.
    if (queue_.isCurrent()) throw SerialQueue::SyncOnOwnQueue(queue_.label());
    log_.write(fmt::format("  [stop #{}] stopping renderer for {}", debugID_, assetName()));
    {
        // A track load that holds the queue gives up now rather than at its limit.
        std::lock_guard lock(loadMutex_);
        stopping_ = true;
        if (pendingLoad_) pendingLoad_->abandon();
    }
    // Runs after all work queued before it; once isRunning_ is false, pull steps, queued starts,
    // switches, recoveries and next-reader preparation do nothing.
    queue_.sync([this] {
        if (deepPauseTimer_) deepPauseTimer_->cancel();
        deepPauseTimer_.reset();
        cancelRecovery();
        isRunning_ = false;
        renderer_->stopRequestingMediaData();
        if (currentReader_) currentReader_->cancelReading();
        if (nextReader_) nextReader_->cancelReading();
    });
    // The layers come off the root on the calling thread, in one transaction without animations,
    // after the queue has stopped feeding.
    layers::transaction::begin();
    layers::transaction::setDisableActions(true);
    displayLayer_->removeFromSuperlayer();
    stillFrameLayer_->removeFromSuperlayer();
    layers::transaction::commit();
    layers::transaction::flush();
}

std::filesystem::path VideoRenderer::diagnosticAssetURL() {
    // Read on the queue, so the answer follows every switch and swap queued before it; the call
    // waits behind them, blocking loads included.
    return queue_.sync([this] { return asset_->file(); });
}

}  // namespace vividra::extension
