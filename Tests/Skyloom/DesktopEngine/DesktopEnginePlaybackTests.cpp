// The desktop engine's playback rules over fakes: volume and rate from the settings,
// pausing by sleep, lock, low power, battery and full-screen windows, the re-check
// timer, display changes, stopping everything and the diagnostic records.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Skyloom/DesktopEngine/EngineFixture.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
using platform::DisplayScreen;
using test::left;
using test::right;
using test::video;

// Uses the fixture's fakes for windows, players, events, screens, the window list, the scheduler
// and a temporary sysfs tree.
class DesktopEnginePlaybackTest : public test::EngineFixture {
protected:
    // Applies video 1 to both screens, then waits until the first window's alpha reaches 1.0 so
    // every later check starts from a shown session.
    void playOnBoth() {
        apply(video(1), "a.mp4", {left, right});
        ASSERT_TRUE(test::runUntil([&] { return windows.created[0]->alpha == 1.0; }));
    }

    // at() throws if the screen has no session.
    float rate(const DisplayScreen& screen) const {
        return engine->sessions().at(DesktopEngine::screenID(screen))->player->rate();
    }

    // Writes a fake BAT0 power supply under the fixture's temp tree, with newline-terminated
    // values like sysfs files.
    void setBattery(const std::string& status, const std::string& capacity) {
        temp.write("power_supply/BAT0/type", "Battery\n");
        temp.write("power_supply/BAT0/status", status + "\n");
        temp.write("power_supply/BAT0/capacity", capacity + "\n");
    }

    // Read-modify-write: each change keeps every earlier setting, which the timer test relies on
    // when it turns rules off one at a time.
    void setSettings(const std::function<void(AppSettings&)>& change) {
        AppSettings settings = engine->settings();
        change(settings);
        engine->setSettings(settings);
    }
};

TEST_F(DesktopEnginePlaybackTest, PlayersTakeTheSettingsVolumeMutingAndSpeed) {
    playOnBoth();
    struct Case {
        float volume;
        float speed;
        bool muted;
    };
    // Volume 0.0 means muted. With no pause rule holding, each player's rate equals the configured
    // speed.
    for (const Case c : {Case{0.0F, 1.0F, true}, Case{0.5F, 1.5F, false}, Case{1.0F, 0.5F, false}}) {
        setSettings([&](AppSettings& s) {
            s.volume = c.volume;
            s.speed = c.speed;
        });
        engine->refreshPlayback();
        for (const auto& player : players.created) {
            EXPECT_EQ(player->muted, c.muted);
            EXPECT_EQ(player->volume, c.volume);
        }
        EXPECT_EQ(rate(left), c.speed);
        EXPECT_EQ(rate(right), c.speed);
    }
}

TEST_F(DesktopEnginePlaybackTest, SleepLockAndTheUsersPausePauseUntilNoRuleHolds) {
    // Without sessions the inputs are kept for the next commit.
    events.lock();
    EXPECT_TRUE(engine->policy().locked);
    events.unlock();
    // The sleep state set here makes playOnBoth() start its players paused, and waking resumes
    // them at once.
    events.sleep();
    EXPECT_TRUE(engine->policy().asleep);
    playOnBoth();
    EXPECT_EQ(rate(left), 0.0F);
    events.wake();
    EXPECT_EQ(rate(left), 1.0F);

    events.lock();
    EXPECT_EQ(rate(left), 0.0F);
    EXPECT_EQ(rate(right), 0.0F);
    // Manual pause and lock both hold here. Unlocking removes one reason but leaves the rate at
    // zero, and after the manual pause is cleared a refresh restores 1.0.
    engine->setManuallyPaused(true);
    events.unlock();
    EXPECT_EQ(rate(left), 0.0F);  // the user's pause still holds
    engine->setManuallyPaused(false);
    engine->refreshPlayback();
    EXPECT_EQ(rate(left), 1.0F);
}

TEST_F(DesktopEnginePlaybackTest, LowPowerPausesOnlyWithItsRule) {
    playOnBoth();
    // Low power alone changes nothing until pauseLowPower is on. The pause then comes when low
    // power turns true again.
    events.setLowPower(true);
    EXPECT_EQ(rate(left), 1.0F);
    setSettings([](AppSettings& s) { s.pauseLowPower = true; });
    events.setLowPower(false);
    EXPECT_EQ(rate(left), 1.0F);
    events.setLowPower(true);
    EXPECT_EQ(rate(left), 0.0F);
    EXPECT_TRUE(engine->policy().lowPower);
}

TEST_F(DesktopEnginePlaybackTest, TheBatteryRulePausesBelowTwentyPercentOnBatteryOnly) {
    // A discharging battery at 19 percent pauses playback under the rule. With only the battery
    // rule on, the timer runs every 60 seconds.
    setBattery("Discharging", "19");
    setSettings([](AppSettings& s) { s.pauseBattery = true; });
    EXPECT_EQ(engine->playbackTimerInterval(), 60.0);
    playOnBoth();
    EXPECT_EQ(rate(left), 0.0F);
    EXPECT_EQ(engine->policy().batteryPercent, 19);

    // The timer notices the battery change.
    setBattery("Discharging", "20");
    // 20 percent is not below twenty, so the next 60-second tick resumes playback.
    scheduler.advance(60s);
    EXPECT_EQ(rate(left), 1.0F);

    // While charging, no percentage is reported whatever the capacity, so the rule never pauses.
    setBattery("Charging", "5");
    engine->refreshPlayback();
    EXPECT_EQ(rate(left), 1.0F);
    EXPECT_EQ(engine->policy().batteryPercent, std::nullopt);
}

TEST(DesktopEngineBatteryTest, ThePercentageOfTheFirstBatteryOnBatteryPower) {
    test::TempDir temp;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<std::int64_t> percent;
    };
    // Capacity is used when present; otherwise now/full is truncated, so 19999/100000 gives 19 and
    // 3000/4000 gives 75. Full status, Device scope or a missing maximum give no value. A battery
    // whose full figure is 0 is skipped in favour of the next one.
    const std::vector<Case> cases{
        {"no power supplies", {}, std::nullopt},
        {"mains only", {{"AC/type", "Mains"}, {"AC/online", "1"}}, std::nullopt},
        {"capacity", {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/capacity", "42"}}, 42},
        {"energy figures, truncated",
         {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/energy_now", "19999"},
          {"BAT0/energy_full", "100000"}},
         19},
        {"charge figures",
         {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/charge_now", "3000"},
          {"BAT0/charge_full", "4000"}},
         75},
        {"a full battery on mains", {{"BAT0/type", "Battery"}, {"BAT0/status", "Full"}, {"BAT0/capacity", "100"}},
         std::nullopt},
        {"a device's own battery",
         {{"hid-mouse/type", "Battery"}, {"hid-mouse/scope", "Device"}, {"hid-mouse/status", "Discharging"},
          {"hid-mouse/capacity", "5"}},
         std::nullopt},
        {"no maximum", {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/charge_now", "5"}},
         std::nullopt},
        {"the second battery when the first cannot tell",
         {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/energy_full", "0"},
          {"BAT1/type", "Battery"}, {"BAT1/status", "Discharging"}, {"BAT1/capacity", "64"}},
         64},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto root = temp / std::to_string(i);
        std::filesystem::create_directories(root);
        // Each case's files go in its own numbered subdirectory, which serves as that case's sysfs
        // root.
        for (const auto& [file, text] : cases[i].files) temp.write(std::to_string(i) + "/" + file, text + "\n");
        EXPECT_EQ(DesktopEngine::batteryPercent(platform::SysfsPowerSources(root)), cases[i].percent);
    }
    // A root that does not exist yields no percentage rather than an error.
    EXPECT_EQ(DesktopEngine::batteryPercent(platform::SysfsPowerSources(temp / "missing")), std::nullopt);
}

// No rule means no timer. The full-screen rule needs 3 seconds and the battery rule alone needs
// 60, and the 3 seconds win when both are on. There is never more than one pending task.
TEST_F(DesktopEnginePlaybackTest, TheTimerRunsOnlyWhileARuleNeedsIt) {
    EXPECT_EQ(engine->playbackTimerInterval(), std::nullopt);
    EXPECT_EQ(scheduler.pending(), 0U);
    setSettings([](AppSettings& s) { s.pauseFullscreen = true; });
    EXPECT_EQ(engine->playbackTimerInterval(), 3.0);
    EXPECT_EQ(scheduler.pending(), 1U);
    // Volume, speed and (with the full-screen rule on) the battery rule leave it alone.
    setSettings([](AppSettings& s) {
        s.volume = 0.3F;
        s.speed = 2.0F;
        s.pauseBattery = true;
    });
    EXPECT_EQ(engine->playbackTimerInterval(), 3.0);
    EXPECT_EQ(scheduler.pending(), 1U);
    setSettings([](AppSettings& s) { s.pauseFullscreen = false; });
    EXPECT_EQ(engine->playbackTimerInterval(), 60.0);
    EXPECT_EQ(scheduler.pending(), 1U);
    setSettings([](AppSettings& s) { s.pauseBattery = false; });
    EXPECT_EQ(engine->playbackTimerInterval(), std::nullopt);
    EXPECT_EQ(scheduler.pending(), 0U);
}

TEST_F(DesktopEnginePlaybackTest, AFullScreenWindowOfAnotherProcessPausesOnlyItsDisplay) {
    setSettings([](AppSettings& s) { s.pauseFullscreen = true; });
    playOnBoth();
    // Any pid other than this process's own counts as another process's window.
    const auto other = static_cast<std::int32_t>(::getpid() + 1);
    struct Case {
        const char* name;
        platform::WindowRecord window;
        bool leftPaused;
        bool rightPaused;
    };
    // The right screen is at x 1920, 1280x1024, and the left is 1920x1080 at the origin. A window
    // within 2 pixels of a screen's frame still covers it, but 3 pixels does not. A window with no
    // owner counts as foreign, while this process's own windows, layers other than 0 and windows
    // without bounds never count.
    const std::vector<Case> cases{
        {"covers the right screen", {0, other, QRect(1920, 0, 1280, 1024)}, false, true},
        {"2 pixels off", {0, other, QRect(1922, 2, 1278, 1022)}, false, true},
        {"3 pixels off", {0, other, QRect(1923, 0, 1280, 1024)}, false, false},
        {"this process's own window", {0, ::getpid(), QRect(0, 0, 1920, 1080)}, false, false},
        {"no owner", {0, std::nullopt, QRect(0, 0, 1920, 1080)}, true, false},
        {"another layer", {1, other, QRect(0, 0, 1920, 1080)}, false, false},
        {"no bounds", {0, other, std::nullopt}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole list, and the 3-second tick re-reads it.
        windowList.list = std::vector<platform::WindowRecord>{c.window};
        scheduler.advance(3s);  // the timer's tick
        EXPECT_EQ(rate(left) == 0.0F, c.leftPaused);
        EXPECT_EQ(rate(right) == 0.0F, c.rightPaused);
    }
    // A window list that could not be read (nullopt) yields no full-screen displays.
    windowList.list = std::nullopt;
    EXPECT_TRUE(DesktopEngine::fullscreenDisplays(windowList, {left, right}).empty());

    // With the rule off the window list is not even asked.
    windowList.list = std::vector<platform::WindowRecord>{{0, other, QRect(0, 0, 1920, 1080)}};
    setSettings([](AppSettings& s) { s.pauseFullscreen = false; });
    engine->refreshPlayback();
    EXPECT_EQ(rate(left), 1.0F);
}

// Only the moved left screen remains. The right session's window is closed and destroyed and its
// player destroyed, while the left window is kept and resized. The callback runs after this, so it
// sees the left key only.
TEST_F(DesktopEnginePlaybackTest, ADisplayThatGoesAwayStopsItsSessionThenTheCallbackRuns) {
    playOnBoth();
    std::vector<std::string> seen;
    engine->setOnDisplaysChanged([&] {
        for (const auto& [key, session] : engine->sessions()) seen.push_back(key);
    });
    DisplayScreen moved = left;
    moved.frame = QRect(0, 0, 2560, 1440);
    screens.set({moved});

    EXPECT_EQ(seen, std::vector<std::string>{*left.uuid});
    EXPECT_EQ(engine->sessions().at(*left.uuid)->window->frame(), moved.frame);
    EXPECT_TRUE(windows.created[1]->closed && windows.created[1]->destroyed);
    EXPECT_TRUE(players.created[1]->destroyed);
    EXPECT_FALSE(windows.created[0]->closed);
}

TEST_F(DesktopEnginePlaybackTest, StopAllLeavesNoWindowOrPlayerBehind) {
    playOnBoth();
    engine->stopAll();
    EXPECT_TRUE(engine->sessions().empty());
    EXPECT_EQ(windows.open(), 0U);
    for (const auto& player : players.created) EXPECT_TRUE(player->destroyed);
    // Ticks and power changes without sessions change nothing.
    events.setLowPower(true);
    EXPECT_TRUE(engine->diagnostics().empty());
}

// While locked, the right screen's record shows rate 0 along with its frame, level, fade state and
// readiness.
TEST_F(DesktopEnginePlaybackTest, DiagnosticsDescribeEverySession) {
    playOnBoth();
    events.lock();
    const auto records = engine->diagnostics();
    ASSERT_EQ(records.size(), 2U);
    const Json expected = {
        {"display", "display-2"},
        {"wallpaper", "1"},
        {"ignoresMouse", true},
        {"canBecomeKey", false},
        {"level", -2147483627},
        {"rate", 0.0},
        {"frame", "{{1920, 0}, {1280, 1024}}"},
        {"looperStatus", 1},
        {"readyForDisplay", true},
        {"alpha", 1.0},
    };
    // Searches by display rather than relying on the order of the records.
    const auto found = std::find_if(records.begin(), records.end(),
                                    [](const Json& r) { return r.at("display") == "display-2"; });
    ASSERT_NE(found, records.end());
    EXPECT_EQ(*found, expected);
}

// After the engine is destroyed, lock events, display changes and timer ticks must reach nothing
// and open no windows.
TEST_F(DesktopEnginePlaybackTest, EventsAfterTheEngineIsGoneDoNothing) {
    setSettings([](AppSettings& s) { s.pauseFullscreen = true; });
    playOnBoth();
    engine.reset();
    events.lock();
    screens.set({left});
    scheduler.advance(10s);
    EXPECT_EQ(windows.open(), 0U);
}

}  // namespace
}  // namespace vividra
