// The renderer's control half on a manual clock with real decoding: eased ramps, the deep
// pause and the rebuild after it, speeds, levels, sizes, and calls from several threads
// taking effect in the order made.
#include <fmt/format.h>

#include <cmath>
#include <thread>

#include "RendererFixture.hpp"
#include "SkyloomExtension/Playback/RampMath.hpp"

namespace vividra::extension {
namespace {

using namespace rendererTest;
using media::MediaTime;
using Access = VideoRendererTestAccess;

class RendererControlTest : public VideoRendererTest {
protected:
    // Starts a renderer on the coded clip and plays it to 0.5 s.
    std::shared_ptr<VideoRenderer> playing() {
        auto renderer = make(codedClip("coded.mp4"));
        startAndWait(*renderer);
        // Each step plays on to the next tenth, from 0.0 s to 0.5 s, and checks that the frame for
        // that tenth reached the display.
        for (int step = 0; step <= 5; ++step) EXPECT_TRUE(playsOnTo(*renderer, step));
        return renderer;
    }

    // One ramp step on the clock, and the tick it fires (after the calls made before).
    void tick(VideoRenderer& renderer) {
        // The first drain puts the calls made before onto the queue, so a timer they arm exists
        // before the clock moves. The second drain waits for the tick that the advance fired.
        Access::drain(renderer);
        scheduler.advance(VideoRenderer::rampStepInterval);
        Access::drain(renderer);
    }

    // Every rate the timebase is set to, in order.
    void recordRates(VideoRenderer& renderer) {
        rates_ = std::make_shared<std::vector<double>>();
        // The observer holds its own share of the vector and a raw timebase pointer. Every rate
        // change lands in the vector even if the fixture's member is replaced.
        renderer.timebase()->addObserver([rates = rates_, timebase = renderer.timebase().get()] {
            rates->push_back(timebase->rate());
        });
    }
    // This returns a copy, so later ticks do not change a snapshot that a test is inspecting.
    std::vector<double> rates() const { return *rates_; }

    // Moves the clock until the timebase reaches `tenthsOfSecond` and waits for that frame.
    bool playsOnTo(VideoRenderer& renderer, std::int64_t tenthsOfSecond) {
        // The distance is measured from the timebase's own time, not from the clock. The
        // nanosecond count is rounded up so the timebase reaches the tenth rather than stopping
        // just short of it.
        const double missing = static_cast<double>(tenthsOfSecond) / 10 - renderer.timebase()->time().seconds();
        if (missing > 0) scheduler.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(missing * 1e9))));
        return test::eventually([&] {
            // A zero advance runs whatever has already fallen due on the scheduler while decoding
            // catches up on other threads.
            scheduler.advance(std::chrono::nanoseconds(0));
            return shownTime(renderer) == tenths(tenthsOfSecond);
        });
    }

    std::string id(const VideoRenderer& renderer) const { return std::to_string(renderer.debugID()); }

    std::shared_ptr<std::vector<double>> rates_;
};

TEST_F(RendererControlTest, AnAnimatedPauseEasesTheRateDownKeepsTheFrameAndFreesTheReadersThirtySecondsLater) {
    auto renderer = playing();
    recordRates(*renderer);
    renderer->applyPolicy(PlaybackPolicy::paused, true);
    Access::drain(*renderer);
    EXPECT_EQ(count("  [applyPolicy #" + id(*renderer) + "] full → paused animated=true asset=coded.mp4"), 1);
    EXPECT_TRUE(renderer->isPaused()) << "paused for the whole ramp down";
    // The animated pause sets nothing at once. The rate only starts to fall on the first tick, one
    // rampStepInterval later.
    EXPECT_EQ(renderer->timebase()->rate(), 1.0) << "the first step comes a step later";

    // Ramping down from 1.0 over the full 6 s takes steps(1.0, 6.0, 1/120) = 720 ticks. Each tick
    // records exactly one rate.
    for (int step = 1; step <= 720; ++step) tick(*renderer);
    const auto steps = rates();
    ASSERT_EQ(steps.size(), 720u) << "6 s at 120 steps a second from 1.0";
    EXPECT_EQ(steps.back(), 0.0);
    // The 360th step is at progress 360/720 = 0.5, where the curve gives exactly 0.5.
    EXPECT_DOUBLE_EQ(steps[359], 0.5) << "the midpoint at half the steps";
    double previous = 1.0;
    for (const double rate : steps) {
        EXPECT_LE(rate, previous) << "monotonic";
        previous = rate;
    }
    const double average = 1.0 / 720;
    // The first drop is 4 × (1/720)³, far under a hundredth of the 1/720 average step. At the
    // middle, 4t³ has slope 3, so that step drops about three times the average.
    EXPECT_LT(1.0 - steps[0], average / 100) << "eased in";
    EXPECT_GT(steps[359] - steps[360], average) << "fastest in the middle";
    EXPECT_FALSE(Access::isRamping(*renderer));
    EXPECT_EQ(count("[generateStillFrame #" + id(*renderer) + "]"), 1);
    EXPECT_TRUE(Access::deepPausePending(*renderer));

    // The last frame stays; 30 s later the readers go, and the frame still stays.
    const MediaTime stoppedAt = shownTime(*renderer);
    const auto generation = renderer->sampleBufferRenderer()->displayedGeneration();
    // The clock stops 1 ms before the deep pause is due, so the freeing is shown to wait the whole
    // delay.
    scheduler.advance(VideoRenderer::deepPauseDelay - std::chrono::milliseconds(1));
    Access::drain(*renderer);
    EXPECT_EQ(count("Deep-paused"), 0) << "not before 30 s";
    EXPECT_TRUE(Access::hasCurrentReader(*renderer));
    scheduler.advance(std::chrono::milliseconds(1));
    Access::drain(*renderer);
    EXPECT_EQ(count("  [Renderer] Deep-paused — freed asset readers"), 1);
    EXPECT_FALSE(Access::hasCurrentReader(*renderer));
    EXPECT_FALSE(Access::hasNextReader(*renderer));
    // Freeing the readers leaves the display alone: both the time shown and the displayed
    // generation are unchanged.
    EXPECT_EQ(shownTime(*renderer), stoppedAt);
    EXPECT_EQ(renderer->sampleBufferRenderer()->displayedGeneration(), generation) << "no frame since the pause";

    // A resume rebuilds the readers and plays on from the picture it stopped on.
    renderer->applyPolicy(PlaybackPolicy::full, false);
    Access::drain(*renderer);
    EXPECT_EQ(count("[resume #" + id(*renderer) + "] currentReader=nil(deep) asset=coded.mp4 rate→1"), 1);
    EXPECT_EQ(count("[recreatePlayback #" + id(*renderer) + "] seamless=true"), 1);
    EXPECT_TRUE(Access::hasCurrentReader(*renderer));
    EXPECT_EQ(renderer->timebase()->rate(), 1.0);
    EXPECT_EQ(shownTime(*renderer), stoppedAt) << "the picture stays through the rebuild";
    // The stop time is turned into tenths of a second (value × 10 ÷ timescale). Playback is then
    // checked one tenth at a time from there.
    const std::int64_t from = stoppedAt.value() * 10 / stoppedAt.timescale();
    for (std::int64_t next = from + 1; next <= from + 15; ++next) {
        ASSERT_TRUE(playsOnTo(*renderer, next)) << "at " << next << " the display shows "
                                                << shownTime(*renderer).description();
        // The coded clip lasts one second and each picture's brightness encodes its tenth. The
        // tenth decoded from the shown frame must therefore equal the timebase tenth modulo 10.
        EXPECT_EQ(codedTenths(*shown(*renderer)), next % 10);
    }
    renderer->stop();
}

TEST_F(RendererControlTest, APlayingLevelDuringARampDownRampsUpFromTheRateReachedAndDropsTheRampDown) {
    auto renderer = playing();
    renderer->applyPolicy(PlaybackPolicy::paused, true);
    for (int step = 1; step <= 360; ++step) tick(*renderer);
    const double reached = renderer->timebase()->rate();
    // Half of the 720 ticks reach progress 0.5, where the falling rate is exactly 0.5.
    ASSERT_DOUBLE_EQ(reached, 0.5);

    renderer->applyPolicy(PlaybackPolicy::reduced, true);
    Access::drain(*renderer);
    EXPECT_FALSE(renderer->isPaused());
    EXPECT_EQ(renderer->timebase()->rate(), reached) << "a ramp up from 0.5 starts where it is";
    int ticks = 0;
    // The cap of 1000 ticks ends the loop if the ramp up never reaches 1.0.
    while (renderer->timebase()->rate() < 1.0 && ticks < 1000) {
        tick(*renderer);
        ++ticks;
    }
    // The ramp up covers the distance 0.5 at the 2 s full duration of this level: 0.5 × 2 × 120 =
    // 120 ticks.
    EXPECT_EQ(ticks, RampMath::steps(0.5, 2.0, 1.0 / 120)) << "2 s for the whole distance: 1 s for half of it";
    EXPECT_EQ(ticks, 120);
    EXPECT_FALSE(Access::isRamping(*renderer));
    // Sixty seconds passes both the rest of the old ramp down and the deep-pause delay, so a
    // completion or deep pause left over from it would show here.
    scheduler.advance(std::chrono::seconds(60));
    Access::drain(*renderer);
    EXPECT_EQ(count("[generateStillFrame"), 0) << "the replaced ramp's completion never runs";
    EXPECT_EQ(count("Deep-paused"), 0);
    EXPECT_EQ(renderer->timebase()->rate(), 1.0);
    renderer->stop();
}

TEST_F(RendererControlTest, ARampUpFromZeroStartsAtTheFloorThenEasesFromZero) {
    auto renderer = playing();
    // A pause without animation drops the rate to 0 at once and logs the pause step.
    renderer->applyPolicy(PlaybackPolicy::paused, false);
    Access::drain(*renderer);
    EXPECT_EQ(renderer->timebase()->rate(), 0.0);
    EXPECT_EQ(count("[pause #" + id(*renderer) + "]"), 1);
    renderer->applyPolicy(PlaybackPolicy::minimal, true);
    Access::drain(*renderer);
    // From rate 0, the rate jumps straight to rampUpFloor when the ramp starts, before the first
    // tick.
    EXPECT_EQ(renderer->timebase()->rate(), VideoRenderer::rampUpFloor) << "at once";
    EXPECT_FALSE(Access::deepPausePending(*renderer));
    tick(*renderer);
    // The ramp up over distance 1.0 takes steps(1.0, 2.0, 1/120) = 240 ticks, so the first tick is
    // at progress 1/240. Its rate is computed from 0 on the curve, not from the floor.
    EXPECT_DOUBLE_EQ(renderer->timebase()->rate(), RampMath::rate(0.0, 1.0, 1.0 / 240)) << "eased from 0 again";
    for (int step = 2; step <= 240; ++step) tick(*renderer);
    EXPECT_EQ(renderer->timebase()->rate(), 1.0);
    EXPECT_FALSE(Access::isRamping(*renderer));
    renderer->stop();
}

TEST_F(RendererControlTest, LevelsChangeOnlyWhatTheyMust) {
    auto renderer = playing();
    renderer->applyPolicy(PlaybackPolicy::full, true);
    Access::drain(*renderer);
    // Applying the level already in force logs nothing and changes nothing.
    EXPECT_EQ(count("[applyPolicy"), 0) << "the level already applied does nothing";

    renderer->applyPolicy(PlaybackPolicy::reduced, false);
    renderer->applyPolicy(PlaybackPolicy::full, true);
    Access::drain(*renderer);
    // Both calls are queued before the drain and run in order. The second one logs its change from
    // reduced.
    EXPECT_EQ(count("] reduced → full animated=true asset=coded.mp4"), 1);
    EXPECT_EQ(renderer->currentPolicy(), PlaybackPolicy::full);
    EXPECT_EQ(renderer->timebase()->rate(), 1.0) << "between playing levels the rate stays";
    EXPECT_FALSE(Access::isRamping(*renderer));

    // `paused` without animation during a ramp down: already the level, the ramp finishes.
    renderer->applyPolicy(PlaybackPolicy::paused, true);
    // One tick starts the ramp down. The pause without animation that follows matches the current
    // level, so it neither cuts the ramp nor pauses at once.
    tick(*renderer);
    renderer->applyPolicy(PlaybackPolicy::paused, false);
    Access::drain(*renderer);
    EXPECT_TRUE(Access::isRamping(*renderer));
    EXPECT_EQ(count("[pause #"), 0);
    // The remaining 719 ticks finish the ramp down. Its completion then produces the still frame
    // exactly once.
    for (int step = 2; step <= 720; ++step) tick(*renderer);
    EXPECT_EQ(renderer->timebase()->rate(), 0.0);
    EXPECT_EQ(count("[generateStillFrame"), 1);
    renderer->stop();
}

TEST_F(RendererControlTest, SpeedsAreHeldToTheirRangeAndAPausedRendererKeepsItForItsResume) {
    auto renderer = playing();
    struct Case {
        double asked;
        double speed;
    };
    // Finite speeds are clamped to [0.5, 1.5]: 0.2 becomes 0.5 and 2.0 becomes 1.5. Both
    // infinities and NaN fall back to 1.0 rather than being clamped.
    const Case cases[] = {{0.2, 0.5}, {2.0, 1.5}, {std::numeric_limits<double>::infinity(), 1.0},
                          {0.75, 0.75}, {std::nan(""), 1.0}, {-std::numeric_limits<double>::infinity(), 1.0},
                          {1.25, 1.25}};
    for (const auto& c : cases) {
        renderer->setPlaybackSpeed(c.asked);
        Access::drain(*renderer);
        EXPECT_EQ(renderer->playbackSpeed(), c.speed) << c.asked;
        EXPECT_EQ(renderer->timebase()->rate(), c.speed) << "a playing renderer takes it at once";
    }

    // The same speed again leaves a running ramp alone; a new one drops it.
    renderer->applyPolicy(PlaybackPolicy::paused, false);
    // The ramp up to the current speed of 1.25 is running when the same speed is set again.
    renderer->applyPolicy(PlaybackPolicy::full, true);
    renderer->setPlaybackSpeed(1.25);
    Access::drain(*renderer);
    EXPECT_TRUE(Access::isRamping(*renderer));
    // A different speed ends the ramp and becomes the rate immediately.
    renderer->setPlaybackSpeed(0.9);
    Access::drain(*renderer);
    EXPECT_FALSE(Access::isRamping(*renderer));
    EXPECT_EQ(renderer->timebase()->rate(), 0.9);

    // Paused, and ramping down: stored only, used by the next resume.
    renderer->applyPolicy(PlaybackPolicy::paused, false);
    // While paused, the new speed is only stored. The rate stays 0 until the next resume uses 0.6.
    renderer->setPlaybackSpeed(0.6);
    Access::drain(*renderer);
    EXPECT_EQ(renderer->timebase()->rate(), 0.0);
    renderer->applyPolicy(PlaybackPolicy::full, false);
    Access::drain(*renderer);
    EXPECT_EQ(renderer->timebase()->rate(), 0.6);
    renderer->applyPolicy(PlaybackPolicy::paused, true);
    tick(*renderer);
    const double falling = renderer->timebase()->rate();
    // A speed set during a ramp down does not replace it. The next tick keeps falling, and only
    // the later resume takes 1.4.
    renderer->setPlaybackSpeed(1.4);
    tick(*renderer);
    EXPECT_LT(renderer->timebase()->rate(), falling) << "the ramp down goes on";
    renderer->applyPolicy(PlaybackPolicy::full, false);
    Access::drain(*renderer);
    EXPECT_EQ(renderer->timebase()->rate(), 1.4);
    renderer->stop();
}

TEST_F(RendererControlTest, AResumeAfterADeepPauseRebuildsOnlyARunningRendererAndAPauseAfterItKeepsRateZero) {
    auto renderer = playing();
    // This calls pause directly rather than through a policy. After the deep-pause delay, the
    // readers are freed.
    renderer->pause();
    Access::drain(*renderer);
    scheduler.advance(VideoRenderer::deepPauseDelay);
    Access::drain(*renderer);
    ASSERT_FALSE(Access::hasCurrentReader(*renderer));

    // Paused again at once: the readers come back, the rate stays 0, and a new deep pause waits.
    renderer->resume();
    renderer->pause();
    Access::drain(*renderer);
    EXPECT_TRUE(Access::hasCurrentReader(*renderer));
    EXPECT_EQ(renderer->timebase()->rate(), 0.0);
    EXPECT_TRUE(Access::deepPausePending(*renderer));
    scheduler.advance(VideoRenderer::deepPauseDelay);
    Access::drain(*renderer);
    // The second deep pause frees the readers that the resume rebuilt.
    EXPECT_EQ(count("Deep-paused — freed asset readers"), 2);

    // A ramp up of a deep-paused renderer rebuilds too and sets the rate without a ramp.
    renderer->applyPolicy(PlaybackPolicy::paused, false);
    // With the readers freed, the animated ramp up rebuilds them and sets the playing rate at once
    // instead of ramping.
    renderer->applyPolicy(PlaybackPolicy::reduced, true);
    Access::drain(*renderer);
    EXPECT_TRUE(Access::hasCurrentReader(*renderer));
    EXPECT_EQ(renderer->timebase()->rate(), 1.0);
    EXPECT_FALSE(Access::isRamping(*renderer));

    // Stopped meanwhile: nothing is rebuilt.
    renderer->pause();
    Access::drain(*renderer);
    scheduler.advance(VideoRenderer::deepPauseDelay);
    Access::drain(*renderer);
    ASSERT_FALSE(Access::hasCurrentReader(*renderer));
    renderer->stop();
    // A resume after stop finds no running renderer, so it does not rebuild. Only the two rebuilds
    // above are in the log.
    renderer->resume();
    Access::drain(*renderer);
    EXPECT_FALSE(Access::hasCurrentReader(*renderer));
    EXPECT_EQ(count("seamless=true"), 2);
}

TEST_F(RendererControlTest, ARampWithNothingToDoFinishesAtOnceAndAStoppedOrReleasedRendererEndsItsRamp) {
    // Not started: the rate is 0 already, so the ramp down completes at once.
    auto idle = make(codedClip("coded.mp4"));
    // The renderer was never started, so its rate is 0. The ramp down has no distance and
    // completes at once, still producing the still frame and arming the deep pause.
    idle->applyPolicy(PlaybackPolicy::paused, true);
    Access::drain(*idle);
    EXPECT_FALSE(Access::isRamping(*idle));
    EXPECT_EQ(count("[generateStillFrame #" + id(*idle) + "]"), 1);
    EXPECT_TRUE(Access::deepPausePending(*idle));
    idle->stop();

    // Stopped during a ramp: the tick ends the ramp without its completion.
    auto stopped = playing();
    stopped->applyPolicy(PlaybackPolicy::paused, true);
    tick(*stopped);
    stopped->stop();
    const double rate = stopped->timebase()->rate();
    // After stop, every later tick leaves the rate as it was and ends the ramp without running its
    // completion.
    for (int step = 0; step < 20; ++step) tick(*stopped);
    EXPECT_EQ(stopped->timebase()->rate(), rate);
    EXPECT_EQ(count("[generateStillFrame #" + id(*stopped) + "]"), 0);

    // Released during a ramp: nothing of it stays scheduled.
    auto released = playing();
    released->applyPolicy(PlaybackPolicy::paused, true);
    tick(*released);
    // This drops the test's only strong reference while the ramp timer is still armed.
    released.reset();
    for (int step = 0; step < 10; ++step) scheduler.advance(VideoRenderer::rampStepInterval);
    // The clock keeps moving until no scheduled work remains, which shows the released renderer's
    // ramp does not stay queued.
    EXPECT_TRUE(test::eventually([&] {
        scheduler.advance(VideoRenderer::rampStepInterval);
        return scheduler.pending() == 0;
    }));
}

TEST_F(RendererControlTest, ResizeSetsBothLayersInOneStep) {
    auto renderer = make(codedClip("coded.mp4"));
    renderer->resize({1920, 1080}, 2.0);
    Access::drain(*renderer);
    // Both the display layer and the still-frame layer must take the same frame and contents scale
    // from one resize call.
    for (const auto& layer : {renderer->displayLayer(), Access::stillFrameLayer(*renderer)}) {
        EXPECT_EQ(layer->frame(), (layers::Rect{{0, 0}, {1920, 1080}}));
        EXPECT_EQ(layer->contentsScale(), 2.0);
    }
    EXPECT_EQ(count("  [resize #" + id(*renderer) + "] → (1920.0, 1080.0) @2.0x"), 1);
    renderer->resize({1366.5, 768}, 1.25);
    Access::drain(*renderer);
    // The log prints sizes with one decimal, so 1366.5 keeps its fraction and 768 is written
    // 768.0.
    EXPECT_EQ(count("] → (1366.5, 768.0) @1.25x"), 1);
    renderer->stop();
}

TEST_F(RendererControlTest, CallsFromSeveralThreadsWhileRampsRunTakeEffectInTheOrderMade) {
    auto renderer = playing();
    // Four threads take turns: each call is made after the one before it, on another thread,
    // while a fifth thread moves the clock so that ramps tick between them.
    const std::vector<PlaybackPolicy> levels = {PlaybackPolicy::paused, PlaybackPolicy::reduced, PlaybackPolicy::paused,
                                                PlaybackPolicy::full,   PlaybackPolicy::minimal, PlaybackPolicy::paused,
                                                PlaybackPolicy::full,   PlaybackPolicy::paused,  PlaybackPolicy::reduced};
    const int rounds = 8;
    std::atomic<int> turn{0};
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done.load()) {
            scheduler.advance(VideoRenderer::rampStepInterval);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> callers;
    std::vector<std::string> expected;
    PlaybackPolicy last = PlaybackPolicy::full;
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // The expected log skips any call whose level matches the last one, because the
            // renderer logs nothing for the level already applied. Calls at even indexes are
            // animated.
            if (levels[i] == last) continue;
            expected.push_back(fmt::format("] {} → {} animated={}", last.name(), levels[i].name(),
                                           i % 2 == 0 ? "true" : "false"));
            last = levels[i];
        }
    // Eight rounds of nine levels give 72 calls.
    const int total = rounds * static_cast<int>(levels.size());
    for (int thread = 0; thread < 4; ++thread) {
        callers.emplace_back([&, thread] {
            // Thread t makes calls t, t + 4, t + 8 and so on. Each call spins until `turn` reaches
            // it, so the calls run in index order across the four threads.
            for (int call = thread; call < total; call += 4) {
                while (turn.load() != call) std::this_thread::yield();
                const auto index = static_cast<std::size_t>(call) % levels.size();
                // The speed cycles from 0.5 to 1.4 in steps of 0.1, always inside the allowed
                // range, so the last call's value is the one that stays.
                renderer->setPlaybackSpeed(0.5 + 0.1 * static_cast<double>(call % 10));
                renderer->applyPolicy(levels[index], index % 2 == 0);
                turn.store(call + 1);
            }
        });
    }
    for (auto& caller : callers) caller.join();
    done.store(true);
    clock.join();
    Access::drain(*renderer);

    const std::string all = logText();
    std::vector<std::string> applied;
    // Each applyPolicy line is cut from its closing bracket up to " asset=", which leaves the same
    // "] a → b animated=x" shape as the expected strings.
    for (auto at = all.find("[applyPolicy #"); at != std::string::npos; at = all.find("[applyPolicy #", at + 1)) {
        const auto from = all.find(']', at);
        const auto end = all.find(" asset=", from);
        applied.push_back(all.substr(from, end - from));
    }
    EXPECT_EQ(applied, expected);
    // The last call is index 71, so the level is levels[71 % 9] = reduced and the speed is 0.5 +
    // 0.1 × (71 % 10) = 0.6.
    EXPECT_EQ(renderer->currentPolicy(), levels[(total - 1) % levels.size()]);
    EXPECT_DOUBLE_EQ(renderer->playbackSpeed(), 0.5 + 0.1 * ((total - 1) % 10));
    renderer->stop();
}

}  // namespace
}  // namespace vividra::extension
