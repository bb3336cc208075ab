// The level rule as a table of surfaces and power states, and the level's own raw values,
// names and order.
#include <gtest/gtest.h>

#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"
#include "SkyloomExtension/Power/PowerState.hpp"

namespace vividra::extension {
namespace {

using platform::ThermalState;
using Surface = PlaybackPolicy::Surface;

// Levels are ordered full < reduced < minimal < paused, so the result is the greatest level any
// rule asks for.
TEST(PlaybackPolicyTest, ComputeTakesTheMostRestrainedLevelAnyRuleAsksFor) {
    const Surface desktop{.presentationMode = "default", .activityState = "active"};
    const auto with = [&](auto change) {
        Surface surface = desktop;
        change(surface);
        return surface;
    };
    // Per the last test, this is nominal heat, mains power, 100 %, no Game Mode and brightness
    // 1.0.
    const PowerState mains{};
    const auto power = [](auto change) {
        PowerState state;
        change(state);
        return state;
    };
    struct Case {
        const char* what;
        Surface surface;
        PowerState power;
        PlaybackPolicy expected;
    };
    // The cases show how the rules interact. Locked mode, or idle with our screen saver, overrides
    // the surface's pause rules but not the user's pause. Idle without our screen saver always
    // pauses. Modes and activity are compared case-sensitively, and activity pauses when it
    // contains "suspended". On mains, below 10 % pauses. On battery, below 10 % pauses, below 20 %
    // gives minimal and anything else reduced. Heat gives fair → reduced, serious → minimal,
    // critical → paused. Brightness below 0.05 and Game Mode pause in every mode.
    const Case cases[] = {
        {"nothing asks", desktop, mains, PlaybackPolicy::full},
        {"the user's pause", with([](Surface& s) { s.userPaused = true; }), mains, PlaybackPolicy::paused},
        {"locked, always pause desktop", with([](Surface& s) { s.presentationMode = "locked"; s.alwaysPauseDesktop = true; }),
         mains, PlaybackPolicy::full},
        {"locked, full-screen app and occluded",
         with([](Surface& s) {
             // Each of these three rules pauses the plain desktop, yet here the locked mode keeps
             // full.
             s.presentationMode = "locked";
             s.displayHasFullscreenApp = true;
             s.pauseWhenOccluded = s.desktopOccluded = true;
         }),
         mains, PlaybackPolicy::full},
        {"locked and the user's pause", with([](Surface& s) { s.presentationMode = "locked"; s.userPaused = true; }),
         mains, PlaybackPolicy::paused},
        {"idle, not our screen saver", with([](Surface& s) { s.presentationMode = "idle"; }), mains, PlaybackPolicy::paused},
        {"idle, our screen saver, full-screen app and occluded",
         with([](Surface& s) {
             // Idle with our screen saver is treated like locked: the surface rules are passed
             // over.
             s.presentationMode = "idle";
             s.screenSaverIsOurs = true;
             s.displayHasFullscreenApp = true;
             s.pauseWhenOccluded = s.desktopOccluded = true;
         }),
         mains, PlaybackPolicy::full},
        {"our screen saver, other mode, always pause",
         with([](Surface& s) { s.screenSaverIsOurs = true; s.alwaysPauseDesktop = true; }), mains, PlaybackPolicy::paused},
        {"\"Locked\" is not \"locked\"", with([](Surface& s) { s.presentationMode = "Locked"; s.alwaysPauseDesktop = true; }),
         mains, PlaybackPolicy::paused},
        {"always pause desktop", with([](Surface& s) { s.alwaysPauseDesktop = true; }), mains, PlaybackPolicy::paused},
        {"full-screen app", with([](Surface& s) { s.displayHasFullscreenApp = true; }), mains, PlaybackPolicy::paused},
        {"occlusion rule on, not occluded", with([](Surface& s) { s.pauseWhenOccluded = true; }), mains, PlaybackPolicy::full},
        {"occluded, rule off", with([](Surface& s) { s.desktopOccluded = true; }), mains, PlaybackPolicy::full},
        {"occluded, rule on", with([](Surface& s) { s.pauseWhenOccluded = s.desktopOccluded = true; }), mains,
         PlaybackPolicy::paused},
        {"activity \"suspended\"", with([](Surface& s) { s.activityState = "suspended"; }), mains, PlaybackPolicy::paused},
        {"activity containing it", with([](Surface& s) { s.activityState = "appSuspendedState"; }), mains,
         PlaybackPolicy::full},
        {"activity containing it exactly", with([](Surface& s) { s.activityState = "wasuspendedX"; }), mains,
         PlaybackPolicy::paused},
        {"mains at 9 %", desktop, power([](PowerState& p) { p.batteryLevel = 9; }), PlaybackPolicy::paused},
        {"mains at 10 %", desktop, power([](PowerState& p) { p.batteryLevel = 10; }), PlaybackPolicy::full},
        {"mains at 15 %", desktop, power([](PowerState& p) { p.batteryLevel = 15; }), PlaybackPolicy::full},
        {"battery at 19 %", desktop, power([](PowerState& p) { p.isOnBattery = true; p.batteryLevel = 19; }),
         PlaybackPolicy::minimal},
        {"battery at 20 %", desktop, power([](PowerState& p) { p.isOnBattery = true; p.batteryLevel = 20; }),
         PlaybackPolicy::reduced},
        {"battery at 9 %", desktop, power([](PowerState& p) { p.isOnBattery = true; p.batteryLevel = 9; }),
         PlaybackPolicy::paused},
        {"fair", desktop, power([](PowerState& p) { p.thermalState = ThermalState::fair; }), PlaybackPolicy::reduced},
        {"serious", desktop, power([](PowerState& p) { p.thermalState = ThermalState::serious; }), PlaybackPolicy::minimal},
        {"critical", desktop, power([](PowerState& p) { p.thermalState = ThermalState::critical; }), PlaybackPolicy::paused},
        {"serious on battery at 50 %", desktop,
         power([](PowerState& p) { p.thermalState = ThermalState::serious; p.isOnBattery = true; p.batteryLevel = 50; }),
         PlaybackPolicy::minimal},
        {"fair on battery at 15 %", desktop,
         power([](PowerState& p) { p.thermalState = ThermalState::fair; p.isOnBattery = true; p.batteryLevel = 15; }),
         PlaybackPolicy::minimal},
        {"brightness 0.05", desktop, power([](PowerState& p) { p.displayBrightness = 0.05F; }), PlaybackPolicy::full},
        {"brightness 0.049", desktop, power([](PowerState& p) { p.displayBrightness = 0.049F; }), PlaybackPolicy::paused},
        {"Game Mode", desktop, power([](PowerState& p) { p.isGameModeActive = true; }), PlaybackPolicy::paused},
        {"Game Mode while locked", with([](Surface& s) { s.presentationMode = "locked"; }),
         power([](PowerState& p) { p.isGameModeActive = true; }), PlaybackPolicy::paused},
        {"Game Mode in our screen saver", with([](Surface& s) { s.presentationMode = "idle"; s.screenSaverIsOurs = true; }),
         power([](PowerState& p) { p.isGameModeActive = true; }), PlaybackPolicy::paused},
        {"critical while locked", with([](Surface& s) { s.presentationMode = "locked"; }),
         power([](PowerState& p) { p.thermalState = ThermalState::critical; }), PlaybackPolicy::paused},
        {"a dark display in our screen saver",
         with([](Surface& s) { s.presentationMode = "idle"; s.screenSaverIsOurs = true; }),
         power([](PowerState& p) { p.displayBrightness = 0.0F; }), PlaybackPolicy::paused},
    };
    // Each case is checked twice: the PowerState overload compares level names, and the overload
    // taking the fields one by one compares the levels themselves.
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackPolicy::compute(c.surface, c.power).name(), c.expected.name()) << c.what;
        EXPECT_EQ(PlaybackPolicy::compute(c.surface, c.power.thermalState, c.power.isOnBattery, c.power.batteryLevel,
                                          c.power.isGameModeActive, c.power.displayBrightness),
                  c.expected)
            << c.what << " (the five fields apart)";
    }
    // The overload without a brightness argument behaves as if the brightness were 1.0.
    EXPECT_EQ(PlaybackPolicy::compute(desktop, ThermalState::nominal, false, 100, false), PlaybackPolicy::full)
        << "the brightness defaults to 1.0";
}

TEST(PlaybackPolicyTest, LevelsAreOrderedByRawValueAndOnlyZeroToThreeExist) {
    const PlaybackPolicy levels[] = {PlaybackPolicy::full, PlaybackPolicy::reduced, PlaybackPolicy::minimal,
                                     PlaybackPolicy::paused};
    const char* names[] = {"full", "reduced", "minimal", "paused"};
    // Raw values 0 to 3 give full, reduced, minimal and paused in that order, and comparisons
    // follow the raw value.
    for (int raw = 0; raw < 4; ++raw) {
        EXPECT_EQ(PlaybackPolicy::fromRawValue(raw), levels[raw]);
        EXPECT_EQ(levels[raw].rawValue(), raw);
        EXPECT_EQ(levels[raw].name(), names[raw]);
        if (raw > 0) {
            EXPECT_LT(levels[raw - 1], levels[raw]);
            EXPECT_GE(levels[raw], levels[raw - 1]);
        }
    }
    // Any raw value outside 0 to 3 gives an empty result, including one far beyond 32 bits.
    for (const std::int64_t raw : {-1LL, 4LL, 1LL << 40}) EXPECT_FALSE(PlaybackPolicy::fromRawValue(raw)) << raw;
}

TEST(PlaybackPolicyTest, ShouldPauseOfAPowerStateSpeaksOfHeatALowBatteryAndADarkDisplay) {
    struct Case {
        PowerState state;
        bool shouldPause;
    };
    // shouldPause does not follow compute: a battery at 19 % pauses here although compute gives
    // minimal, while Game Mode, which compute pauses for, does not.
    const Case cases[] = {
        {{}, false},
        {{.thermalState = ThermalState::fair}, false},
        {{.thermalState = ThermalState::serious}, true},
        {{.thermalState = ThermalState::critical}, true},
        {{.isOnBattery = true, .batteryLevel = 19}, true},
        {{.isOnBattery = true, .batteryLevel = 20}, false},
        {{.isOnBattery = false, .batteryLevel = 5}, false},
        {{.isGameModeActive = true}, false},
        {{.displayBrightness = 0.04F}, true},
        {{.displayBrightness = 0.05F}, false},
    };
    // The index is streamed so a failure names its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].state.shouldPause(), cases[i].shouldPause) << i;
    // Aggregate order: thermal state, on battery, battery level, Game Mode, brightness.
    EXPECT_EQ(PowerState{}, (PowerState{ThermalState::nominal, false, 100, false, 1.0F}));
    // Equality compares the brightness too.
    EXPECT_NE(PowerState{}, PowerState{.displayBrightness = 0.5F});
}

}  // namespace
}  // namespace vividra::extension
