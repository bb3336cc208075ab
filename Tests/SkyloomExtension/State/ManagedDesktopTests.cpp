// The managed desktop on fakes: the configuration read strictly with the last good one
// kept, display keys as the application forms them, the pause rules in their order, the
// full-screen test's tolerance, and the timer and notifications on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>

#include "SkyloomExtension/State/ManagedDesktop.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "Support/Occurrences.hpp"
#include "Support/SchedulerClock.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/SystemWallpaper/DisplayIdentity.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "SkyloomExtension/State/StateEnvironment.hpp"

namespace vividra::extension {

// Checks ManagedDesktop against fakes. StateEnvironment supplies the documents folder, state,
// library, notifications, manual scheduler and log, and the fixture adds a fake Low Power Mode, a
// fake window server with two monitors, and a lifecycle queue driven by that scheduler. Each test
// builds a desktop from environment(), writes a configuration file and reloads it, then checks how
// video choices resolve, how displays are keyed, which playback policy results, and when the timer
// and notifications fire. The recompute and invalidate callbacks only count their calls, so the
// tests can see when the desktop asks its owner to act. ManagedDesktopTestAccess gives tests a way
// to call writeDiagnostics on a desktop.
struct ManagedDesktopTestAccess {
    static void writeDiagnostics(ManagedDesktop& desktop) { desktop.writeDiagnostics(); }
};

namespace {

namespace fs = std::filesystem;
// The one choice that resolve maps through the configuration's assignments; any other video ID
// comes back unchanged.
constexpr const char* managed = "skyloom-desktop";

// A monitor as RandR reports it; an EDID of 128 bytes with the header when `serial` is set.
x11::Output monitor(std::uint32_t number, x11::Rect frame, std::optional<char> serial = std::nullopt) {
    // Stays empty when no serial is given, so such a monitor is keyed by its number rather than by
    // an EDID-derived identity.
    std::string edid;
    if (serial) {
        // The fixed 8-byte header followed by 120 copies of the serial character, 128 bytes in
        // all, so different serials give different EDIDs.
        edid = std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8) + std::string(120, *serial);
    }
    return {.name = "OUT-" + std::to_string(number), .number = number, .edid = edid, .frame = frame};
}

// Output 66 sits at the origin at 1280x800 and output 67 sits to its right at x 1280 at 1920x1080,
// so their frames do not overlap.
class ManagedDesktopTest : public ::testing::Test, protected StateEnvironment {
protected:
    ManagedDesktopTest() {
        std::ofstream(documents / "VERBOSE_LOG").put('\n');
        windowServer->setOutputs(std::vector<x11::Output>{monitor(66, {0, 0, 1280, 800}),
                                                          monitor(67, {1280, 0, 1920, 1080})});
    }

    // ownPid 4242 is the process whose windows the full-screen test ignores, as the "our own
    // window" case shows.
    ManagedDesktop::Environment environment() {
        return {.documents = documents.path(),
                .state = &state,
                .library = &library,
                .lowPowerMode = lowPower,
                .windowServer = windowServer,
                .notifications = &notifications,
                .queue = &lifecycle,
                .clock = &clock,
                .log = &log,
                .ownPid = 4242,
                .recomputePolicy = [this] {
                    // Overwritten on every call, so the value tested after the first firing comes
                    // from the latest recompute.
                    onLifecycleQueue = lifecycle.isCurrent();
                    ++recomputes;
                },
                .invalidateSnapshots = [this] { ++invalidations; }};
    }

    // The desktop sees the file only at reload() or when the configuration notification is posted.
    void writeConfiguration(const NativeDesktopConfiguration& configuration) const {
        documents.write(std::string(NativeDesktopConfiguration::filename), configuration.encoded());
    }
    // Every other field keeps its default. A default-constructed configuration is enabled, as the
    // first policy case shows, unlike the desktop's configuration before any read.
    static NativeDesktopConfiguration assigning(std::map<std::string, std::string> assignments) {
        NativeDesktopConfiguration configuration;
        configuration.assignments = std::move(assignments);
        return configuration;
    }
    // Runs an empty block synchronously on the lifecycle queue, so all work queued before it, such
    // as a timer's recompute, has finished when it returns.
    void drain() { lifecycle.sync([] {}); }

    std::shared_ptr<platform::FakeLowPowerMode> lowPower = std::make_shared<platform::FakeLowPowerMode>();
    std::shared_ptr<platform::FakeWindowServer> windowServer = std::make_shared<platform::FakeWindowServer>();
    // Built on the manual scheduler, so nothing fires until a test calls scheduler.advance.
    SerialQueue lifecycle{"test.lifecycle", scheduler};
    // These are atomics because the callbacks run on the lifecycle queue while the test thread
    // reads them.
    std::atomic<int> recomputes{0};
    std::atomic<int> invalidations{0};
    std::atomic<bool> onLifecycleQueue{false};
};

TEST_F(ManagedDesktopTest, ReadsTheConfigurationStrictlyAndKeepsTheLastGoodOne) {
    ManagedDesktop desktop(environment());
    EXPECT_FALSE(desktop.configuration().enabled) << "before any read: the empty configuration";
    // Before any read the managed choice resolves to nothing, while any other ID, or no ID, passes
    // through as it is.
    EXPECT_EQ(desktop.resolve(managed, 66), std::nullopt);
    EXPECT_EQ(desktop.resolve("AB12", 66), "AB12") << "another choice is its own video";
    EXPECT_EQ(desktop.resolve(std::nullopt, 66), std::nullopt);
    EXPECT_EQ(desktop.policy({}, "active", 66), PlaybackPolicy::paused) << "not enabled";

    writeConfiguration(assigning({{"display-67", "B"}}));
    desktop.reload();
    // With a single entry, display 66 has no key of its own and falls back to display-67's video.
    EXPECT_EQ(desktop.resolve(managed, 66), "B") << "a display without its own entry plays the only one";
    EXPECT_EQ(desktop.resolve(managed, std::nullopt), "B") << "no display: the smallest key's";
    // The keys sort as text: "display-66" < "display-67" < "display-7", since '6' < '7'. So
    // display 5, which has no key, gets the first key's "A", not display-7's "C".
    writeConfiguration(assigning({{"display-67", "B"}, {"display-7", "C"}, {"display-66", "A"}}));
    desktop.reload();
    EXPECT_EQ(desktop.resolve(managed, 66), "A");
    EXPECT_EQ(desktop.resolve(managed, 67), "B");
    EXPECT_EQ(desktop.resolve(managed, 5), "A") << "neither key: the one that sorts first as text";

    const NativeDesktopConfiguration good = desktop.configuration();
    Json missing = good.toJson();
    missing.erase("pauseFullscreen");
    // A file missing a required field, malformed JSON, an assignments value of the wrong type, and
    // an empty file are each rejected, and the good configuration stays in place.
    const std::string refused[] = {missing.dump(), "{not json", R"({"assignments":[]})", ""};
    for (const auto& text : refused) {
        documents.write(std::string(NativeDesktopConfiguration::filename), text);
        desktop.reload();
        EXPECT_EQ(desktop.configuration(), good) << text;
    }
    fs::remove(documents / std::string(NativeDesktopConfiguration::filename));
    desktop.reload();
    EXPECT_EQ(desktop.configuration(), good) << "a missing file keeps it too";
    // Only reloads started by the notification log a line, as the later notification test counts.
    EXPECT_EQ(count("[ManagedDesktop]"), 0) << "reloading is silent";
}

TEST_F(ManagedDesktopTest, KeysDisplaysAsTheApplicationDoes) {
    const x11::Output withEdid = monitor(68, {0, 800, 1280, 800}, 'Q');
    windowServer->setOutputs(
        std::vector<x11::Output>{monitor(66, {0, 0, 1280, 800}), monitor(67, {1280, 0, 1920, 1080}), withEdid});
    // The key for an EDID monitor is computed with the same DisplayIdentity function the desktop
    // must use, so the "U" entry only matches if the desktop derives the same identity.
    const std::string uuid = *DisplayIdentity::uuid(withEdid.edid);
    writeConfiguration(assigning({{"display-66", "A"}, {"display-67", "B"}, {uuid, "U"}}));
    ManagedDesktop desktop(environment());

    EXPECT_EQ(desktop.displayKey(66), "display-66");
    EXPECT_EQ(desktop.displayKey(68), uuid);
    EXPECT_EQ(desktop.displayKey(99), "display-99") << "an output that is not there keys by its number";
    EXPECT_EQ(desktop.resolve(managed, 66), "A");
    EXPECT_EQ(desktop.resolve(managed, 67), "B") << "two displays without EDID keep their own videos";
    EXPECT_EQ(desktop.resolve(managed, 68), "U");

    // With no output list there is no EDID to read, so every display falls back to
    // "display-<number>".
    windowServer->setOutputs(std::nullopt);
    EXPECT_EQ(desktop.displayKey(68), "display-68") << "no display server: the number";
}

TEST_F(ManagedDesktopTest, PausesByTheConfigurationsRulesBeforeTheGeneralOne) {
    ManagedDesktop desktop(environment());
    // A normal window (layer 0) of process 77 whose bounds equal output 66's frame exactly.
    const x11::WindowRecord covering{.layer = 0, .ownerPid = 77, .bounds = x11::Rect{0, 0, 1280, 800}};
    PowerState mains;
    // 19 % is below the battery rule's limit and 20 % is not, so the pair marks the boundary.
    PowerState battery{.isOnBattery = true, .batteryLevel = 19};
    PowerState battery20{.isOnBattery = true, .batteryLevel = 20};
    PowerState hot{.thermalState = platform::ThermalState::critical};

    struct Case {
        const char* what;
        std::function<void(NativeDesktopConfiguration&)> configure;
        PowerState power;
        std::string activity = "active";
        std::optional<std::uint32_t> display = 66;
        bool lowPowerMode = false;
        bool asleep = false;
        bool locked = false;
        bool fullscreenWindow = false;
        PlaybackPolicy expected;
    };
    const auto none = [](NativeDesktopConfiguration&) {};
    // Positional fields follow the Case member order: power, activity, display, lowPowerMode,
    // asleep, locked, fullscreenWindow, expected.
    const Case cases[] = {
        {"enabled and nothing asks", none, mains, "active", 66, false, false, false, false, PlaybackPolicy::full},
        {"not enabled", [](auto& c) { c.enabled = false; }, mains, "active", 66, false, false, false, false,
         PlaybackPolicy::paused},
        {"paused by the user", [](auto& c) { c.paused = true; }, mains, "active", 66, false, false, false, false,
         PlaybackPolicy::paused},
        {"display asleep", none, mains, "active", 66, false, true, false, false, PlaybackPolicy::paused},
        {"a suspended activity, anywhere in the text", none, mains, "xsuspendedx", 66, false, false, false, false,
         PlaybackPolicy::paused},
        {"Low Power Mode with its rule", [](auto& c) { c.pauseLowPower = true; }, mains, "active", 66, true, false,
         false, false, PlaybackPolicy::paused},
        {"Low Power Mode without its rule", none, mains, "active", 66, true, false, false, false, PlaybackPolicy::full},
        {"19 % on battery with its rule", [](auto& c) { c.pauseBattery = true; }, battery, "active", 66, false, false,
         false, false, PlaybackPolicy::paused},
        {"20 % on battery with its rule: the general rule", [](auto& c) { c.pauseBattery = true; }, battery20,
         "active", 66, false, false, false, false, PlaybackPolicy::reduced},
        {"19 % on battery without its rule: the general rule", none, battery, "active", 66, false, false, false, false,
         PlaybackPolicy::minimal},
        {"a full-screen window with its rule", [](auto& c) { c.pauseFullscreen = true; }, mains, "active", 66, false,
         false, false, true, PlaybackPolicy::paused},
        {"a full-screen window while locked", [](auto& c) { c.pauseFullscreen = true; }, mains, "active", 66, false,
         false, true, true, PlaybackPolicy::full},
        {"a full-screen window, no display", [](auto& c) { c.pauseFullscreen = true; }, mains, "active", std::nullopt,
         false, false, false, true, PlaybackPolicy::full},
        {"a full-screen window on another display", [](auto& c) { c.pauseFullscreen = true; }, mains, "active", 67,
         false, false, false, true, PlaybackPolicy::full},
        {"critical heat: the general rule", none, hot, "active", 66, false, false, false, false, PlaybackPolicy::paused},
        {"the presentation mode plays no part", none, mains, "locked", 66, false, false, false, false,
         PlaybackPolicy::full},
    };
    // Every case rewrites the configuration and resets each fake input, so no case depends on the
    // one before it.
    for (const auto& c : cases) {
        NativeDesktopConfiguration configuration = assigning({{"display-66", "A"}});
        c.configure(configuration);
        writeConfiguration(configuration);
        desktop.reload();
        lowPower->set(c.lowPowerMode);
        state.setDisplayAsleep(c.asleep);
        state.setScreenLocked(c.locked);
        windowServer->setWindows(c.fullscreenWindow ? std::vector<x11::WindowRecord>{covering}
                                                    : std::vector<x11::WindowRecord>{});
        // The rules apply in order: enabled, user pause, display asleep, "suspended" anywhere in
        // the activity, then each configured rule (Low Power Mode, battery under 20 %, a covering
        // window while unlocked on a known display), and only then the general power and thermal
        // rule.
        EXPECT_EQ(desktop.policy(c.power, c.activity, c.display).name(), c.expected.name()) << c.what;
    }

    // The costly questions are asked only when their rule is on, and the window list only
    // while unlocked and for a known display.
    writeConfiguration(assigning({}));
    desktop.reload();
    state.setScreenLocked(false);
    // Snapshots of the fakes' read counters, so an unchanged count after policy() shows that no
    // query was made.
    const int lowPowerReads = lowPower->reads();
    const int windowReads = windowServer->windowReads();
    desktop.policy(mains, "active", 66);
    EXPECT_EQ(lowPower->reads(), lowPowerReads);
    EXPECT_EQ(windowServer->windowReads(), windowReads);
    NativeDesktopConfiguration fullscreenRule;
    fullscreenRule.pauseFullscreen = true;
    writeConfiguration(fullscreenRule);
    desktop.reload();
    state.setScreenLocked(true);
    desktop.policy(mains, "active", 66);
    EXPECT_EQ(windowServer->windowReads(), windowReads) << "locked: no window list";
    // A window server that returns no list counts as no covering window, not as a failure that
    // pauses.
    windowServer->setWindows(std::nullopt);
    state.setScreenLocked(false);
    EXPECT_EQ(desktop.policy(mains, "active", 66), PlaybackPolicy::full) << "no window list: nothing full screen";
}

// Each of x, y, width and height must differ from the display's by at most 2. For example, {1282,
// 2, 1922, 1078} differs by 2 in every field and counts, while a width of 1917 differs by 3 and
// does not.
TEST_F(ManagedDesktopTest, AWindowCoversADisplayToWithinThreePixels) {
    const x11::Rect display{1280, 0, 1920, 1080};
    struct Case {
        const char* what;
        x11::WindowRecord window;
        bool covers;
    };
    // Only layer 0 counts, the desktop's own pid 4242 is skipped, a window with an unknown owner
    // still counts, and a window without bounds never does.
    const Case cases[] = {
        {"exactly", {0, 77, x11::Rect{1280, 0, 1920, 1080}}, true},
        {"2 pixels narrower", {0, 77, x11::Rect{1280, 0, 1918, 1080}}, true},
        {"3 pixels narrower", {0, 77, x11::Rect{1280, 0, 1917, 1080}}, false},
        {"2 pixels off at each edge", {0, 77, x11::Rect{1282, 2, 1922, 1078}}, true},
        {"3 pixels lower", {0, 77, x11::Rect{1280, 3, 1920, 1080}}, false},
        {"the other display", {0, 77, x11::Rect{0, 0, 1920, 1080}}, false},
        {"not a normal window", {1, 77, x11::Rect{1280, 0, 1920, 1080}}, false},
        {"our own window", {0, 4242, x11::Rect{1280, 0, 1920, 1080}}, false},
        {"no owner known", {0, std::nullopt, x11::Rect{1280, 0, 1920, 1080}}, true},
        {"no bounds", {0, 77, std::nullopt}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManagedDesktop::coversDisplay({c.window}, display, 4242), c.covers) << c.what;
    // Own window, other display and exact match: the third alone is enough to cover the display.
    EXPECT_TRUE(ManagedDesktop::coversDisplay({cases[7].window, cases[5].window, cases[0].window}, display, 4242))
        << "any window of the list";
}

TEST_F(ManagedDesktopTest, TheTimerRecomputesEveryThreeSecondsOnTheLifecycleQueue) {
    ManagedDesktop desktop(environment());
    desktop.observeChanges();
    // 1 ms short of the 3 s interval, so the first firing must not have happened yet.
    scheduler.advance(std::chrono::milliseconds(2999));
    // The timer only queues the recompute, so the queue must be drained before the counter shows
    // it.
    drain();
    EXPECT_EQ(recomputes.load(), 0);
    scheduler.advance(std::chrono::milliseconds(1));
    drain();
    EXPECT_EQ(recomputes.load(), 1);
    EXPECT_TRUE(onLifecycleQueue.load());
    for (int firing = 2; firing <= 4; ++firing) {
        scheduler.advance(ManagedDesktop::policyInterval);
        drain();
        // No surface was created in this test, so the count also shows that the timer does not
        // wait for one.
        EXPECT_EQ(recomputes.load(), firing) << "it runs whether or not any managed surface exists";
    }
}

TEST_F(ManagedDesktopTest, NotificationsRefreshAndWriteTheDiagnostics) {
    writeConfiguration(assigning({{"display-66", "A"}}));
    ManagedDesktop desktop(environment());
    desktop.observeChanges();

    ASSERT_TRUE(notifications.post(ManagedDesktop::diagnosticsNotification));
    const fs::path diagnostics = documents / ManagedDesktop::diagnosticsFilename;
    // The diagnostics are written asynchronously after the post, so the test polls until the file
    // appears.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(diagnostics); }));
    const Json document = json::parse(test::readBytes(diagnostics));
    EXPECT_EQ(document["contexts"], Json::array());
    // The real process id, not the environment's ownPid of 4242.
    EXPECT_EQ(document["pid"], ::getpid());
    // UTC to the whole second with a trailing Z, the format internetDateTime produces.
    EXPECT_TRUE(std::regex_match(document["date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_NE(test::readBytes(diagnostics).find("\n  "), std::string::npos) << "pretty printed";

    writeConfiguration(assigning({{"display-66", "A"}, {"display-67", "B"}}));
    ASSERT_TRUE(notifications.post(NativeDesktopConfiguration::notification));
    // A configuration notification reloads the file and logs the number of assignments, here 2.
    ASSERT_TRUE(test::eventually([&] { return count("[ManagedDesktop] reloaded 2 display assignments") == 1; }));
    EXPECT_EQ(recomputes.load(), 1);
    EXPECT_EQ(invalidations.load(), 1) << "the assignments changed";
    // Invalidating snapshots leaves the current video unset, since no surface has taken the
    // managed choice.
    EXPECT_EQ(state.currentVideoID(), std::nullopt) << "no surface shows the managed choice";

    NativeDesktopConfiguration faster = assigning({{"display-66", "A"}, {"display-67", "B"}});
    faster.speed = 1.25;
    writeConfiguration(faster);
    ASSERT_TRUE(notifications.post(NativeDesktopConfiguration::notification));
    ASSERT_TRUE(test::eventually([&] { return count("[ManagedDesktop] reloaded 2 display assignments") == 2; }));
    EXPECT_EQ(recomputes.load(), 2);
    // Changing only the speed triggers a recompute but does not invalidate the snapshots, because
    // the assignments are the same.
    EXPECT_EQ(invalidations.load(), 1) << "a change of playback settings alone leaves the snapshots";
    EXPECT_EQ(desktop.configuration().playbackSpeed(), 1.25);
}

TEST(ManagedDesktopDate, IsUtcToTheWholeSecond) {
    EXPECT_EQ(internetDateTime(0), "1970-01-01T00:00:00Z");
    // The fraction is dropped, not rounded: .999 of a second still prints as :07.
    EXPECT_EQ(internetDateTime(1772358067.999), "2026-03-01T09:41:07Z");
}

}  // namespace
}  // namespace vividra::extension
