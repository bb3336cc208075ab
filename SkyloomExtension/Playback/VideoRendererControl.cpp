// The renderer's control half: levels, pause and deep pause, resume, rate ramps, speed and
// size. Every operation is posted to the renderer's queue in call order, so the control
// fields and the timers are touched there only, as the pipeline's are.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "SkyloomExtension/Logging/LogText.hpp"
#include "SkyloomExtension/Playback/RampMath.hpp"
#include "SkyloomExtension/Playback/VideoRenderer.hpp"

namespace vividra::extension {

using logText::boolean;
using logText::decimal;

void VideoRenderer::setPaused(bool paused) {
    onQueue([paused](VideoRenderer& self) { self.isPaused_ = paused; });
}

void VideoRenderer::applyPolicy(PlaybackPolicy level, bool animated) {
    onQueue([level, animated](VideoRenderer& self) { self.applyPolicyNow(level, animated); });
}

void VideoRenderer::pause() {
    onQueue([](VideoRenderer& self) { self.pauseNow(); });
}

void VideoRenderer::resume() {
    onQueue([](VideoRenderer& self) { self.resumeNow(); });
}

void VideoRenderer::setPlaybackSpeed(double speed) {
    onQueue([speed](VideoRenderer& self) { self.setPlaybackSpeedNow(speed); });
}

void VideoRenderer::resize(layers::Size size, double scale) {
    onQueue([size, scale](VideoRenderer& self) { self.resizeNow(size, scale); });
}

void VideoRenderer::applyPolicyNow(PlaybackPolicy level, bool animated) {
    const PlaybackPolicy old = currentPolicy_;
    if (level == old) return;
    currentPolicy_ = level;
    log_.write(fmt::format("  [applyPolicy #{}] {} → {} animated={} asset={}", debugID_, old.name(), level.name(),
                           boolean(animated), assetName()));
    if (level != PlaybackPolicy::paused) {
        if (animated) {
            rampUp();
        } else {
            resumeNow();
        }
    } else if (animated) {
        rampDown();
    } else {
        pauseNow();
    }
}

void VideoRenderer::pauseNow() {
    if (isPaused_) return;
    log_.trace([&] { return fmt::format("  [pause #{}]", debugID_); });
    isPaused_ = true;
    cancelRamp();
    timebase_->setRate(0.0);
    generateStillFrame();
    scheduleDeepPause();
}

void VideoRenderer::scheduleDeepPause() {
    cancelDeepPause();
    deepPauseTimer_ = queue_.asyncAfter(deepPauseDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->deepPause();
    });
}

void VideoRenderer::deepPause() {
    deepPauseTimer_.reset();
    if (!isRunning_ || !isPaused_ || !currentReader_) return;
    // The display keeps its frame, the asset, its track, the layers and the timebase stay;
    // only the readers and the display's requests go.
    renderer_->stopRequestingMediaData();
    cancelReaders();
    currentReader_.reset();
    log_.write("  [Renderer] Deep-paused — freed asset readers");
}

void VideoRenderer::resumeNow() {
    if (!isPaused_) return;
    log_.trace([&] {
        return fmt::format("  [resume #{}] currentReader={} asset={} rate→1", debugID_,
                           currentReader_ ? "live" : "nil(deep)", assetName());
    });
    isPaused_ = false;
    cancelRamp();
    cancelDeepPause();
    stillFrameLayer_->setOpacity(0.0);
    if (currentReader_) {
        timebase_->setRate(playbackSpeed_);
    } else {
        rebuildAfterDeepPause();
    }
}

void VideoRenderer::rebuildAfterDeepPause() {
    // Already on the queue, after every operation called before: the rebuild runs here, so
    // no other operation can come between the resume and its readers.
    if (!isRunning_) return;
    recreatePlayback(true);
    setPlayingRate();
}

void VideoRenderer::rampUp() {
    if (!isPaused_) return;  // a playing renderer keeps its rate
    isPaused_ = false;
    cancelDeepPause();
    stillFrameLayer_->setOpacity(0.0);
    if (currentReader_) {
        ramp(playbackSpeed_, rampUpDuration, nullptr);
    } else {
        cancelRamp();
        rebuildAfterDeepPause();
    }
}

void VideoRenderer::rampDown() {
    if (isPaused_) return;
    isPaused_ = true;
    cancelDeepPause();
    ramp(0.0, rampDownDuration, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->generateStillFrame();
            self->scheduleDeepPause();
        }
    });
}

void VideoRenderer::ramp(double target, double fullDuration, std::function<void()> completion) {
    // A new ramp replaces the running one, whose completion never runs.
    cancelRamp();
    const double start = timebase_->rate();
    const double distance = std::abs(target - start);
    if (distance <= noRampThreshold) {
        timebase_->setRate(target);
        if (completion) completion();
        return;
    }
    struct Progress {
        std::int64_t counter = 0;
        std::int64_t total = 0;
        std::weak_ptr<RepeatingTimer> timer;
        std::function<void()> completion;
    };
    auto progress = std::make_shared<Progress>();
    progress->total = RampMath::steps(distance, fullDuration, rampStepSeconds);
    progress->completion = std::move(completion);
    if (target > start) timebase_->setRate(std::max(start, rampUpFloor));
    // The interpolation still starts from the rate read above.
    auto timer = queue_.repeating(
        rampStepInterval, rampStepInterval, std::chrono::nanoseconds(0),
        [weak = weak_from_this(), progress, start, target] {
            const auto timer = progress->timer.lock();
            const auto self = weak.lock();
            if (!self || !self->isRunning_) {
                if (timer) timer->cancel();
                return;
            }
            ++progress->counter;
            self->timebase_->setRate(RampMath::rate(start, target, static_cast<double>(progress->counter) /
                                                                       static_cast<double>(progress->total)));
            if (progress->counter < progress->total) return;
            if (timer) timer->cancel();
            if (self->rampTimer_ == timer) self->rampTimer_.reset();
            if (auto done = std::exchange(progress->completion, nullptr)) done();
        });
    // The first tick runs on this queue after this work: the timer is known to it by then.
    progress->timer = timer;
    rampTimer_ = std::move(timer);
}

void VideoRenderer::cancelRamp() {
    if (rampTimer_) rampTimer_->cancel();
    rampTimer_.reset();
}

void VideoRenderer::cancelDeepPause() {
    if (deepPauseTimer_) deepPauseTimer_->cancel();
    deepPauseTimer_.reset();
}

void VideoRenderer::setPlaybackSpeedNow(double speed) {
    const double limited =
        std::isfinite(speed) ? std::clamp(speed, minimumPlaybackSpeed, maximumPlaybackSpeed) : 1.0;
    if (limited == playbackSpeed_) return;
    playbackSpeed_ = limited;
    if (isPaused_) return;  // the next resume or ramp up uses it
    cancelRamp();
    timebase_->setRate(limited);
}

void VideoRenderer::resizeNow(layers::Size size, double scale) {
    layers::transaction::begin();
    layers::transaction::setDisableActions(true);
    for (const auto& layer : {displayLayer_, stillFrameLayer_}) {
        layer->setFrame({{0, 0}, size});
        layer->setContentsScale(scale);
    }
    layers::transaction::commit();
    layers::transaction::flush();
    log_.trace([&] {
        return fmt::format("  [resize #{}] → ({}, {}) @{}x", debugID_, decimal(size.width), decimal(size.height),
                           decimal(scale));
    });
}

}  // namespace vividra::extension
