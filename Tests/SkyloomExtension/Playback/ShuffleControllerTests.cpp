// The shuffle controller on a manual clock and a scripted draw: timed advances one interval
// apart that never repeat the pick, ticks deferred while the displays sleep, wake, login and
// skip advances, the pick kept in the defaults, and deactivation.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <fstream>

#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"

namespace vividra::extension {

// The drain waits for everything queued on the controller's serial queue so far.
struct ShuffleControllerTestAccess {
    static void drain(ShuffleController& controller) { controller.queue_.sync([] {}); }
};

namespace {

using ShuffleAccess = ShuffleControllerTestAccess;
constexpr const char* shuffle = "shuffle-all";

// Raw values must match exactly, with no case folding or trimming. The two event frequencies have
// no interval, and the five timed ones map to seconds.
TEST(ShuffleFrequencyTest, SevenExactRawValuesWithTheirIntervals) {
    struct Case {
        const char* raw;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {{"onWakeup", std::nullopt}, {"onLogin", std::nullopt}, {"fiveMinutes", 300},
                          {"fifteenMinutes", 900},    {"thirtyMinutes", 1800},   {"oneHour", 3600},
                          {"oneDay", 86400}};
    for (const auto& c : cases) {
        const auto frequency = ShuffleFrequencyID::fromRawValue(c.raw);
        ASSERT_TRUE(frequency) << c.raw;
        EXPECT_EQ(frequency->rawValue(), c.raw);
        // The interval is converted to a count of seconds, or to nullopt, so it compares directly
        // with the table.
        EXPECT_EQ(frequency->interval() ? std::optional(frequency->interval()->count()) : std::nullopt, c.seconds);
    }
    for (const char* other : {"OnWakeup", "onwakeup", "oneday", "", " oneHour", "hourly"})
        EXPECT_FALSE(ShuffleFrequencyID::fromRawValue(other)) << other;
}

class ShuffleControllerTest : public managedTest::ManagedSurfaceFixture {
protected:
    ShuffleControllerTest() {
        // The library gets three copies of one clip under different names, so ids hold the three
        // entries in library order.
        for (const char* name : {"one.mp4", "two.mp4", "three.mp4"})
            ids.push_back(*library.addVideo(test::clip("policy.mp4", 64, 36, 10, 1.0), std::string(name)));
    }
    std::shared_ptr<ShuffleController> make() {
        return ShuffleController::make({.state = &state,
                                        .library = &library,
                                        .prefs = &prefs,
                                        .defaults = &defaults,
                                        .variantSources = {&state, &prefs, monitor.get(), &library},
                                        .scheduler = &scheduler,
                                        .clock = &wallClock,
                                        .log = &log,
                                        .recomputePolicy = [this] { recompute(); },
                                        .randomIndex = [this](std::size_t count) {
                                            // Each draw must be over the whole library. With no
                                            // scripted draw left, index 0 is returned.
                                            EXPECT_EQ(count, library.entries().size());
                                            if (draws.empty()) return std::size_t{0};
                                            const std::size_t index = draws.front();
                                            draws.pop_front();
                                            return index;
                                        }});
    }
    // Moves the queue's clock and lets the controller's queue run what fell due.
    void elapse(ShuffleController& controller, std::chrono::seconds seconds) {
        scheduler.advance(seconds);
        ShuffleAccess::drain(controller);
    }
    // Each advance logs its reason in parentheses, so counting "(reason)" counts the advances made
    // for it.
    int advances(const std::string& reason) const { return count("(" + reason + ")"); }

    // The wall clock starts at a fixed non-zero time so that lastAdvance values compare exactly.
    platform::ManualClock wallClock{1'000'000.0};
    std::vector<std::string> ids;
    std::deque<std::size_t> draws;
};

TEST_F(ShuffleControllerTest, TimedTicksAdvanceOneIntervalApartAndNeverRepeatThePick) {
    auto controller = make();
    auto renderer = surface(3, shuffle, "S");
    controller->noteAcquire(shuffle, "fiveMinutes");
    ShuffleAccess::drain(*controller);  // the timer is armed on the queue, a full interval from then
    EXPECT_EQ(count("[Shuffle] active, frequency=fiveMinutes"), 1);
    draws = {1};
    // The first resolve of the shuffle choice draws index 1, and the pick is written to the
    // defaults.
    EXPECT_EQ(controller->resolveChoice(shuffle), ids[1]);
    EXPECT_EQ(defaults.object(ShuffleController::pickKey), Json(ids[1]));
    // A choice other than shuffle passes through unchanged, and no choice stays none.
    EXPECT_EQ(controller->resolveChoice("V"), "V");
    EXPECT_EQ(controller->resolveChoice(std::nullopt), std::nullopt);

    // 299 s is one second short of the five-minute interval armed at the drain.
    elapse(*controller, std::chrono::seconds(299));
    EXPECT_EQ(advances("timer"), 0);
    // Every draw lands on the current pick: the next video in library order is taken instead.
    const std::string expected[] = {ids[2], ids[0], ids[1]};
    std::string current = ids[1];
    for (int tick = 0; tick < 3; ++tick) {
        const auto position = std::find(ids.begin(), ids.end(), current) - ids.begin();
        draws = {static_cast<std::size_t>(position)};
        wallClock.advance(300);
        // The first elapse adds the missing second to the 299 already run. Each later tick is one
        // full interval after the one before.
        elapse(*controller, tick == 0 ? std::chrono::seconds(1) : std::chrono::seconds(300));
        ASSERT_EQ(advances("timer"), tick + 1);
        const auto pick = controller->state().pick;
        ASSERT_TRUE(pick) << "tick " << tick << " left no pick";
        current = *pick;
        EXPECT_EQ(current, expected[tick]) << "tick " << tick;
        EXPECT_EQ(state.currentVideoID(), current);
    }
    // Only the third tick advances to ids[1]. The first pick came from resolveChoice and did not
    // log an advance.
    EXPECT_EQ(count(fmt::format("[Shuffle] advanced to {} on 1 renderer(s) (timer)", ids[1])), 1);
    EXPECT_EQ(renderer->diagnosticAssetURL(), *library.videoURL(ids[1]));
    EXPECT_EQ(json::parse(test::readBytes(documents / WallpaperPrefs::stateFilename))["currentVideoID"], ids[1]);
}

TEST_F(ShuffleControllerTest, ATickWhileTheDisplaysSleepWaitsForTheWakeWhichAdvancesOnce) {
    auto controller = make();
    controller->noteAcquire(shuffle, "fiveMinutes");
    ShuffleAccess::drain(*controller);
    controller->resolveChoice(shuffle);
    state.setDisplayAsleep(true);
    // Both elapsed intervals fire while asleep. Each one is deferred and logged, and together they
    // leave a single pending advance.
    elapse(*controller, std::chrono::seconds(300));
    elapse(*controller, std::chrono::seconds(300));
    EXPECT_TRUE(controller->state().pendingAdvance);
    EXPECT_EQ(count("[Shuffle] tick deferred — display asleep"), 2);
    EXPECT_EQ(count("[Shuffle] advanced to"), 0);

    state.setDisplayAsleep(false);
    controller->noteWake();
    ShuffleAccess::drain(*controller);
    // The second wake finds nothing pending and less than an interval of wall time passed, so it
    // adds no advance.
    controller->noteWake();
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(advances("pending tick"), 1) << "the wake advances once";
    EXPECT_EQ(count("[Shuffle] advanced to"), 1);
    EXPECT_FALSE(controller->state().pendingAdvance);

    // Without a deferred tick, only more than one interval of wall-clock time counts.
    wallClock.advance(300);
    controller->noteWake();
    ShuffleAccess::drain(*controller);
    // The last advance was at the current wall time, so 300 s is exactly the interval and does not
    // count. Another 0.5 s makes 300.5 s, which does.
    EXPECT_EQ(advances("elapsed during sleep"), 0) << "exactly one interval";
    wallClock.advance(0.5);
    controller->noteWake();
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(advances("elapsed during sleep"), 1);
}

TEST_F(ShuffleControllerTest, ASecondControllerReadsThePickBackAndAPickThatLeftTheLibraryIsDrawnAgain) {
    draws = {2};
    std::string first;
    {
        auto controller = make();
        // The first controller is destroyed at the end of this block. Only what it wrote to the
        // defaults reaches the second.
        first = *controller->resolveChoice(shuffle);
    }
    EXPECT_EQ(first, ids[2]);
    auto second = make();
    EXPECT_EQ(second->state().pick, first);
    // The wall clock has not moved, so the restored advance time is the current one.
    EXPECT_EQ(second->state().lastAdvance, wallClock.now());
    EXPECT_EQ(second->resolveChoice(shuffle), first);

    library.removeVideo(first);
    draws = {0};
    wallClock.advance(10);
    // The stored pick has left the library, so the next draw runs over the two remaining entries
    // and index 0 gives ids[0]. The new advance time is saved and read back by another controller.
    EXPECT_EQ(second->resolveChoice(shuffle), ids[0]);
    EXPECT_EQ(make()->state().lastAdvance, wallClock.now());

    defaults.set(ShuffleController::lastAdvanceKey, "not a date");
    // A lastAdvance value that does not parse as a date is read as none.
    EXPECT_EQ(make()->state().lastAdvance, std::nullopt);
}

TEST_F(ShuffleControllerTest, LoginAdvancesOncePerProcessAndOtherChoicesDeactivateShuffle) {
    auto controller = make();
    // An inactive controller refuses to skip.
    EXPECT_FALSE(controller->skip()) << "inactive";
    controller->resolveChoice(shuffle);
    controller->noteAcquire(shuffle, "onLogin");
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(advances("login"), 1);

    // Another choice acquired: a second later shuffle finds no surface and deactivates.
    surface(3, "V", "A");
    // Display 4 is given a context but no video. The deactivation log below lists it as nil.
    state.installContext({.contextId = 9, .displayID = 4}, {4, "B"});  // no video yet
    controller->noteAcquire("V", "oneHour");
    EXPECT_TRUE(controller->isActive());
    // Shuffle stays active until syncDelay has passed, and only then checks the surfaces.
    elapse(*controller, ShuffleController::syncDelay);
    EXPECT_FALSE(controller->isActive());
    // The two displays can be listed in either order, so both forms are counted and exactly one
    // must appear.
    EXPECT_EQ(count("[Shuffle] no shuffle contexts remain — deactivated (contexts: [display 3: V, display 4: nil])") +
                  count("[Shuffle] no shuffle contexts remain — deactivated (contexts: [display 4: nil, display 3: V])"),
              1);
    EXPECT_EQ(controller->state().frequency, ShuffleFrequencyID::oneHour) << "stored, with no line";
    EXPECT_EQ(count("frequency=oneHour"), 0);

    // Re-acquiring the shuffle choice reactivates it and logs its frequency. The login advance has
    // already happened in this process, so it is not repeated.
    controller->noteAcquire(shuffle, "onLogin");
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(advances("login"), 1) << "once per process";
    controller->noteAcquire(shuffle, "onLogin");
    // The third acquire is the same while active, so it logs no third line.
    EXPECT_EQ(count("[Shuffle] active, frequency=onLogin"), 2) << "again while active, unchanged: nothing";
    EXPECT_TRUE(controller->skip());
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(advances("skip"), 1);
    // An unknown frequency is ignored without a log line. A valid one is logged once.
    controller->noteFrequencyChange("bogus");
    controller->noteFrequencyChange("onWakeup");
    EXPECT_EQ(count("[Shuffle] frequency changed → onWakeup"), 1);
    // With the frequency set to onWakeup, a wake advances by itself.
    controller->noteWake();
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(advances("wake"), 1);
}

TEST_F(ShuffleControllerTest, AnAdvanceNeedsTwoVideos) {
    auto controller = make();
    controller->noteAcquire(shuffle, std::nullopt);
    controller->resolveChoice(shuffle);
    library.removeVideo(ids[1]);
    library.removeVideo(ids[2]);
    // Skip accepts the request even with one video. The advance on the queue then finds fewer than
    // two videos and logs that it skipped.
    EXPECT_TRUE(controller->skip());
    ShuffleAccess::drain(*controller);
    EXPECT_EQ(count("[Shuffle] advance skipped — 1 video(s) in library"), 1);
    EXPECT_EQ(count("[Shuffle] advanced to"), 0);
}

}  // namespace
}  // namespace vividra::extension
