// The power monitor on a manual clock: a battery in a fake sysfs tree discharging check by
// check, the change pattern and its lines, start, Game Mode through its fake, and the
// subscribers' streams.
#include <fstream>
#include <thread>

#include "PowerMonitorFixture.hpp"
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"

namespace vividra::extension {
namespace {

using platform::ThermalState;
using Access = PowerMonitorTestAccess;

// Empty subclass, so these tests get a suite name of their own on top of the fixture's setup.
class PowerMonitorTest : public powerTest::PowerMonitorFixture {};

// A laptop's battery and panel as the kernel shows them.
struct SysfsTree {
    // Temporary root holding power_supply and backlight folders laid out the way the kernel's
    // sysfs presents them.
    test::TempDir root;

    // Sets up decoys around the one battery that should count: mains online, a device-scope mouse
    // battery at 3 %, and a second battery at 1 %. BAT0 starts charging at 80 % with a full panel,
    // so the first state is {batteryLevel 80}.
    SysfsTree() {
        root.write("power_supply/AC/type", "Mains\n");
        root.write("power_supply/AC/online", "1\n");
        root.write("power_supply/hidpp_battery_0/type", "Battery\n");  // a mouse's battery
        root.write("power_supply/hidpp_battery_0/scope", "Device\n");
        root.write("power_supply/hidpp_battery_0/status", "Discharging\n");
        // If this reading were taken, 3 % would pause playback; the first state reporting 80 shows
        // that it is skipped.
        root.write("power_supply/hidpp_battery_0/capacity", "3\n");
        root.write("power_supply/BAT0/type", "Battery\n");
        root.write("power_supply/BAT1/type", "Battery\n");  // the second battery does not count
        root.write("power_supply/BAT1/status", "Discharging\n");
        root.write("power_supply/BAT1/capacity", "1\n");
        battery("Charging", 80);
        // Brightness is read as a share of this maximum, so a brightness of 200 becomes 200 / 400
        // = 0.5.
        root.write("backlight/intel_backlight/max_brightness", "400\n");
        // 400 of 400 is a full panel, which leaves displayBrightness at its default; that is why
        // no Brightness line is written at start.
        panel(400);
    }
    // Rewrites BAT0's status and capacity together, each ending in a newline as the kernel's files
    // do.
    void battery(const std::string& status, int capacity) const {
        root.write("power_supply/BAT0/status", status + "\n");
        root.write("power_supply/BAT0/capacity", std::to_string(capacity) + "\n");
    }
    // Only the brightness changes; max_brightness stays 400.
    void panel(int brightness) const { root.write("backlight/intel_backlight/brightness", std::to_string(brightness) + "\n"); }
};

TEST_F(PowerMonitorTest, ABatteryDischargingCheckByCheckReachesASubscriberFirstAsItIsThenOnceEachChange) {
    SysfsTree tree;
    // Both readers are the real sysfs ones, pointed at the temporary tree's two folders.
    auto monitor = make(std::make_shared<platform::SysfsPowerSources>(tree.root / "power_supply"),
                        std::make_shared<platform::SysfsBacklight>(tree.root / "backlight"));
    // A single start reads everything once. It writes the Battery line because 80 % differs from
    // the default state, and then the Started line.
    monitor->startMonitoring();
    EXPECT_EQ(count("[PowerMonitor] Battery → shouldPause: false"), 1) << "80 % differs from the defaults";
    EXPECT_EQ(count("[PowerMonitor] Brightness"), 0) << "a full panel is the default";
    EXPECT_EQ(count("[PowerMonitor] Started (thermal: 0)"), 1);

    // Both subscriptions exist before any check. `late` is read only at the end, so it must hold
    // every state told until then.
    auto stream = monitor->stateChanges();
    auto late = monitor->stateChanges();
    EXPECT_EQ(drained(stream), (std::vector<PowerState>{{.batteryLevel = 80}})) << "the current state at once";

    // A step's status, capacity and brightness are written before its check. `told` is the one
    // state expected from that check, or nullopt when nothing may be told. `line` is the log text
    // the check must add.
    struct Step {
        const char* status;
        int capacity;
        int brightness;
        std::optional<PowerState> told;
        const char* line;
    };
    // The sequence runs as follows. Unplugging at 80 % flips isOnBattery. A repeat tells nothing.
    // 45 % still plays. 19 % turns shouldPause true. Halving the panel gives 0.5 and a Brightness
    // line. 9 % follows. The last step plugs in and restores the panel at once.
    const Step steps[] = {
        {"Discharging", 80, 400, PowerState{.isOnBattery = true, .batteryLevel = 80},
         "[PowerMonitor] Battery → shouldPause: false"},
        {"Discharging", 80, 400, std::nullopt, nullptr},
        {"Discharging", 45, 400, PowerState{.isOnBattery = true, .batteryLevel = 45},
         "[PowerMonitor] Battery → shouldPause: false"},
        {"Discharging", 19, 400, PowerState{.isOnBattery = true, .batteryLevel = 19},
         "[PowerMonitor] Battery → shouldPause: true"},
        {"Discharging", 19, 400, std::nullopt, nullptr},
        {"Discharging", 19, 200, PowerState{.isOnBattery = true, .batteryLevel = 19, .displayBrightness = 0.5F},
         "[PowerMonitor] Brightness → 0.5, shouldPause: true"},
        {"Discharging", 9, 200, PowerState{.isOnBattery = true, .batteryLevel = 9, .displayBrightness = 0.5F},
         "[PowerMonitor] Battery → shouldPause: true"},
        {"Charging", 9, 400, std::nullopt, nullptr},  // two changes in one check: two states, below
    };
    // Counts checks from 1. The eighth step is the only one whose expectations are spelled out
    // separately.
    int round = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("check " + std::to_string(++round));
        tree.battery(step.status, step.capacity);
        tree.panel(step.brightness);
        const std::string before = logText();
        // Stops one millisecond short of checkInterval, so a check that fired early would already
        // show in the log.
        scheduler.advance(PowerMonitor::checkInterval - std::chrono::milliseconds(1));
        Access::drain(*monitor);
        EXPECT_EQ(logText(), before) << "nothing before the 30 s";
        // The last millisecond completes the interval, and exactly one check is due.
        scheduler.advance(std::chrono::milliseconds(1));
        Access::drain(*monitor);
        const auto told = drained(stream);
        if (step.told) {
            EXPECT_EQ(told, std::vector<PowerState>{*step.told});
            // The log only grows, so the suffix after `before` is what this check wrote.
            const std::string added = logText().substr(before.size());
            EXPECT_NE(added.find(step.line), std::string::npos) << added;
            // Exactly one newline means each change produces a single line, never a line per
            // field.
            EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << "one line: " << added;
        } else if (round < 8) {
            EXPECT_TRUE(told.empty()) << "a check that measures nothing new tells nobody";
            EXPECT_EQ(logText(), before) << "and writes no line";
        } else {
            // In round 8 the power change is applied and told first, while brightness is still
            // 0.5. The brightness change back to full is told second, so one check yields two
            // states and two lines.
            EXPECT_EQ(told, (std::vector<PowerState>{{.isOnBattery = false, .batteryLevel = 9, .displayBrightness = 0.5F},
                                                     {.isOnBattery = false, .batteryLevel = 9}}));
            EXPECT_EQ(count("[PowerMonitor] Brightness → 1.0, shouldPause: false"), 1);
        }
    }
    // After round 8 every field is back at its default except the 9 % level.
    EXPECT_EQ(monitor->currentState(), (PowerState{.batteryLevel = 9}));
    // The policy pauses on the level alone: isOnBattery is false and brightness is default here,
    // yet 9 % still yields paused.
    EXPECT_EQ(PlaybackPolicy::compute({.presentationMode = "default", .activityState = "active"}, monitor->currentState()),
              PlaybackPolicy::paused)
        << "9 % pauses even on mains";
    const auto all = drained(late);
    // 8 = the state given at subscription + one each for rounds 1, 3, 4, 6 and 7 + two for round
    // 8.
    ASSERT_EQ(all.size(), 8u) << "the other subscriber got the same, in order";
    EXPECT_EQ(all.front(), (PowerState{.batteryLevel = 80}));
    EXPECT_EQ(all.back(), monitor->currentState());
}

// The fakes are set before make, so the reading at start already sees serious heat, a 50 % battery
// and a quarter-bright panel.
TEST_F(PowerMonitorTest, TheChecksReadHeatBatteryAndBrightnessAndKeepWhatCannotBeRead) {
    thermal->set(ThermalState::serious);
    // Level is charge × 100 / capacity; 50 of 100 gives 50. "Battery Power" makes isOnBattery
    // true.
    powerSources->set(std::vector<platform::PowerSource>{{"Battery Power", 50, 100}});
    backlight->set(0.25F);
    auto monitor = make();
    monitor->startMonitoring();
    EXPECT_EQ(count("[PowerMonitor] Thermal"), 0) << "the first heat reading is stored silently";
    // The Battery line reports shouldPause true at 50 % because serious heat alone is enough to
    // pause.
    EXPECT_EQ(count("[PowerMonitor] Battery → shouldPause: true"), 1) << "serious heat";
    EXPECT_EQ(count("[PowerMonitor] Brightness → 0.25, shouldPause: true"), 1);
    // Serious heat is logged as 2 in the Started line.
    EXPECT_EQ(count("[PowerMonitor] Started (thermal: 2)"), 1);
    EXPECT_TRUE(monitor->shouldPause());

    // The cases run in order on one monitor, so each expected state builds on the previous case. A
    // null line means the check must add no log text and tell no state.
    struct Case {
        const char* what;
        std::function<void()> change;
        PowerState state;
        const char* line;  // none: no line
    };
    // Unreadable or empty sources keep the last battery figures. A source without figures resets
    // isOnBattery and the level to their defaults. Only the first source is used. 3 of 4 gives 75.
    // A missing backlight counts as full brightness.
    const Case cases[] = {
        {"heat falls", [&] { thermal->set(ThermalState::fair); },
         {.thermalState = ThermalState::fair, .isOnBattery = true, .batteryLevel = 50, .displayBrightness = 0.25F},
         "[PowerMonitor] Thermal → shouldPause: false"},
        {"sources unreadable", [&] { powerSources->set(std::nullopt); },
         {.thermalState = ThermalState::fair, .isOnBattery = true, .batteryLevel = 50, .displayBrightness = 0.25F}, nullptr},
        {"no source at all", [&] { powerSources->set(std::vector<platform::PowerSource>{}); },
         {.thermalState = ThermalState::fair, .isOnBattery = true, .batteryLevel = 50, .displayBrightness = 0.25F}, nullptr},
        {"a source without figures", [&] { powerSources->set(std::vector<platform::PowerSource>{{"AC Power", {}, {}}}); },
         {.thermalState = ThermalState::fair, .displayBrightness = 0.25F}, "[PowerMonitor] Battery → shouldPause: false"},
        {"only the first source counts",
         [&] { powerSources->set(std::vector<platform::PowerSource>{{"AC Power", 70, 100}, {"Battery Power", 5, 100}}); },
         {.thermalState = ThermalState::fair, .batteryLevel = 70, .displayBrightness = 0.25F},
         "[PowerMonitor] Battery → shouldPause: false"},
        {"charge figures as a share", [&] { powerSources->set(std::vector<platform::PowerSource>{{"AC Power", 3, 4}}); },
         {.thermalState = ThermalState::fair, .batteryLevel = 75, .displayBrightness = 0.25F},
         "[PowerMonitor] Battery → shouldPause: false"},
        {"no panel counts as bright", [&] { backlight->set(std::nullopt); },
         {.thermalState = ThermalState::fair, .batteryLevel = 75}, "[PowerMonitor] Brightness → 1.0, shouldPause: false"},
        {"critical heat", [&] { thermal->set(ThermalState::critical); },
         {.thermalState = ThermalState::critical, .batteryLevel = 75}, "[PowerMonitor] Thermal → shouldPause: true"},
    };
    auto stream = monitor->stateChanges();
    // The state given at subscription is thrown away, so the stream then holds only what each case
    // tells.
    drained(stream);
    for (const auto& c : cases) {
        c.change();
        const std::string before = logText();
        // check runs one check directly, without going through the scheduler.
        check(*monitor);
        EXPECT_EQ(monitor->currentState(), c.state) << c.what;
        const std::string added = logText().substr(before.size());
        if (c.line) {
            EXPECT_NE(added.find(c.line), std::string::npos) << c.what << ": " << added;
            // A change tells exactly one state, and that state equals currentState.
            EXPECT_EQ(drained(stream), std::vector<PowerState>{c.state}) << c.what;
        } else {
            EXPECT_EQ(added, "") << c.what;
            EXPECT_TRUE(drained(stream).empty()) << c.what;
        }
    }
}

TEST_F(PowerMonitorTest, GameModeFollowsItsSourceAndAFailedRegistrationLeavesItOff) {
    gameMode->set(true);
    auto monitor = make();
    monitor->startMonitoring();
    EXPECT_TRUE(monitor->currentState().isGameModeActive) << "read once at start";
    EXPECT_EQ(count("[PowerMonitor] Game Mode → active, shouldPause via policy"), 1);
    EXPECT_FALSE(monitor->shouldPause()) << "Game Mode pauses through the level rule only";
    auto stream = monitor->stateChanges();
    drained(stream);
    // Neither this nor the later sets is followed by a check. Game Mode changes reach the monitor
    // as soon as the fake reports them.
    gameMode->set(std::nullopt);
    EXPECT_TRUE(monitor->currentState().isGameModeActive) << "an unreadable state changes nothing";
    gameMode->set(false);
    EXPECT_EQ(count("[PowerMonitor] Game Mode → inactive, shouldPause via policy"), 1);
    // Switching Game Mode off brings the whole state back to its defaults, and that state is told
    // once.
    EXPECT_EQ(drained(stream), std::vector<PowerState>{PowerState{}});
    gameMode->set(false);
    EXPECT_EQ(count("Game Mode →"), 2) << "no change, no line";
    // A second start neither reads again nor writes another Started line.
    monitor->startMonitoring();
    EXPECT_EQ(count("Started"), 1) << "started once";

    auto refused = std::make_shared<platform::FakeGameMode>();
    // Observe status 2 makes the notify registration fail; the failure is logged with that status.
    refused->setObserveStatus(2);
    refused->set(true);
    auto other = make(nullptr, nullptr, refused);
    other->startMonitoring();
    EXPECT_EQ(count("[PowerMonitor] Game Mode notify registration failed (status 2)"), 1);
    // The fake already reports true before start, yet a failed registration leaves the flag false.
    EXPECT_FALSE(other->currentState().isGameModeActive);
    // Later changes from the fake do not reach this monitor either.
    refused->set(true);
    EXPECT_FALSE(other->currentState().isGameModeActive);
}

TEST_F(PowerMonitorTest, AStreamEndsWhenItsHolderDropsItOrWhenTheMonitorGoes) {
    auto monitor = make();
    {
        auto first = monitor->stateChanges();
        auto second = monitor->stateChanges();
        // Access::subscribers counts the streams that are currently live.
        EXPECT_EQ(Access::subscribers(*monitor), 2u);
        PowerStateStream moved = std::move(first);
        EXPECT_EQ(Access::subscribers(*monitor), 2u) << "moving keeps the subscription";
        // Three streams were made and the one replaced by the assignment ended, which leaves two.
        second = monitor->stateChanges();
        EXPECT_EQ(Access::subscribers(*monitor), 2u) << "the replaced one ended";
    }
    // Leaving the scope destroys both remaining streams, ending their subscriptions.
    EXPECT_EQ(Access::subscribers(*monitor), 0u);

    // A consumer waiting on its own thread gets each state, then the end.
    auto stream = monitor->stateChanges();
    std::vector<PowerState> seen;
    // next() blocks until a state or the end arrives; nullopt ends the loop.
    std::thread consumer([&] {
        while (auto state = stream.next()) seen.push_back(*state);
    });
    // Start, the Game Mode notification and the check each tell one state, which gives the three
    // states expected below.
    monitor->startMonitoring();
    gameMode->set(true);
    thermal->set(ThermalState::fair);
    check(*monitor);
    // Destroying the monitor ends the stream, so next() returns nullopt and join can return.
    monitor.reset();
    consumer.join();
    EXPECT_EQ(seen, (std::vector<PowerState>{{}, {.isGameModeActive = true},
                                             {.thermalState = ThermalState::fair, .isGameModeActive = true}}));

    // A wait ends when its stop is requested.
    auto kept = make();
    auto waiting = kept->stateChanges();
    // Takes the state given at subscription, so the next() below has to wait.
    waiting.poll();
    std::stop_source stop;
    // The stop is requested from another thread while next() waits with that token; the wait
    // returns nullopt instead of a state.
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_EQ(waiting.next(stop.get_token()), std::nullopt);
    stopper.join();
}

}  // namespace
}  // namespace vividra::extension
