/*
 * Checks three policies that read AppSettings. ScheduleResolver decides day or night for a minute
 * and picks the stored wallpaper ID for an automation mode. PausePolicy combines its constructor
 * flags with the pause settings and a fullscreen flag. PollingPolicy maps modes and settings to
 * polling intervals, or to none.
 */
#include <gtest/gtest.h>

#include "WallpaperCore/Policies/PausePolicy.hpp"
#include "WallpaperCore/Policies/PollingPolicy.hpp"
#include "WallpaperCore/Policies/ScheduleResolver.hpp"

using namespace vividra;

namespace {

TEST(ScheduleResolver, IsDay) {
    struct Case {
        std::int64_t minute, day, night;
        bool expected;
    };
    // Minutes are taken modulo 1440, so 1440 is 0, -1 is 1439 and 2000 is 560. Day is the
    // half-open range from day to night. It wraps past midnight when day is later than night, and
    // covers every minute when the two are equal.
    const Case cases[] = {
        {359, 360, 1080, false}, {360, 360, 1080, true},  {1079, 360, 1080, true}, {1080, 360, 1080, false},
        {0, 360, 1080, false},   {1440, 360, 1080, false}, {-1, 360, 1080, false}, {2000, 360, 1080, true},
        {-1380, 360, 1080, false},  // minute 60
        {1200, 1200, 300, true}, {1439, 1200, 300, true},  {0, 1200, 300, true},   {299, 1200, 300, true},
        {300, 1200, 300, false}, {1199, 1200, 300, false}, {-141, 1200, 300, true},  // minute 1299
       
        {0, 600, 600, true},     {1000, 600, 600, true},   {-5000, 600, 600, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScheduleResolver::isDay(c.minute, c.day, c.night), c.expected)
            << c.minute << " in " << c.day << ".." << c.night;
    }
}

TEST(ScheduleResolver, TargetPicksTheSlotAsStored) {
    AppSettings settings;
    settings.dayID = "1";
    settings.nightID = "2";
    settings.lightID = "3";
    // dayNight returns dayID or nightID. appearance follows the boolean: false gives lightID and
    // true gives darkID. darkID is unset here, so the result is nullopt, with no fallback to
    // another slot.
    EXPECT_EQ(ScheduleResolver::target(settings, AutomationMode::dayNight, 600, false), "1");
    EXPECT_EQ(ScheduleResolver::target(settings, AutomationMode::dayNight, 1200, true), "2");
    EXPECT_EQ(ScheduleResolver::target(settings, AutomationMode::appearance, 600, false), "3");
    EXPECT_EQ(ScheduleResolver::target(settings, AutomationMode::appearance, 600, true), std::nullopt);
    for (const auto mode : {AutomationMode::none, AutomationMode::playlist}) {
        EXPECT_EQ(ScheduleResolver::target(settings, mode, 600, true), std::nullopt);
        EXPECT_EQ(ScheduleResolver::target(settings, mode, 1200, false), std::nullopt);
    }
    // With equal day and night minutes every minute is day, so 1439 still picks dayID. Once dayID
    // is cleared the result is nullopt, not nightID.
    settings.dayMinute = settings.nightMinute = 600;
    EXPECT_EQ(ScheduleResolver::target(settings, AutomationMode::dayNight, 1439, false), "1");
    settings.dayID.reset();
    EXPECT_EQ(ScheduleResolver::target(settings, AutomationMode::dayNight, 0, false), std::nullopt);
}

TEST(PausePolicy, ShouldPause) {
    AppSettings off;
    AppSettings on;
    on.pauseLowPower = on.pauseBattery = on.pauseFullscreen = true;
    struct Case {
        PausePolicy policy;
        const AppSettings* settings;
        bool fullscreen;
        bool expected;
    };
    // The first three constructor flags each pause on their own, even with every pause setting
    // off. The fourth pauses only when the settings are on. The optional fifth value pauses at 19
    // but not at 20 with the settings on, and not when it is nullopt or the settings are off.
    const Case cases[] = {
        {PausePolicy(false, false, false, false), &on, false, false},
        {PausePolicy(true, false, false, false), &off, false, true},
        {PausePolicy(false, true, false, false), &off, false, true},
        {PausePolicy(false, false, true, false), &off, false, true},
        {PausePolicy(false, false, false, true), &off, false, false},
        {PausePolicy(false, false, false, true), &on, false, true},
        {PausePolicy(false, false, false, false, 19), &on, false, true},
        {PausePolicy(false, false, false, false, 20), &on, false, false},
        {PausePolicy(false, false, false, false, 0), &off, false, false},
        {PausePolicy(false, false, false, false, std::nullopt), &on, false, false},
        {PausePolicy(false, false, false, false), &off, true, false},
        {PausePolicy(false, false, false, false), &on, true, true},
    };
    // An indexed loop, so that a failure names its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.policy.shouldPause(*c.settings, c.fullscreen), c.expected) << "case " << i;
    }
}

TEST(PollingPolicy, Intervals) {
    EXPECT_EQ(PollingPolicy::automationInterval(AutomationMode::none), std::nullopt);
    // playlist polls at 2, the two schedule modes at 20, and none not at all.
    EXPECT_EQ(PollingPolicy::automationInterval(AutomationMode::playlist), 2.0);
    EXPECT_EQ(PollingPolicy::automationInterval(AutomationMode::dayNight), 20.0);
    EXPECT_EQ(PollingPolicy::automationInterval(AutomationMode::appearance), 20.0);

    AppSettings both;
    both.pauseFullscreen = both.pauseBattery = true;
    // With fullscreen and battery pausing both on, the interval is 3. Battery alone gives 60. The
    // defaults and low power alone give none.
    EXPECT_EQ(PollingPolicy::playbackInterval(both), 3.0);
    AppSettings battery = both;
    battery.pauseFullscreen = false;
    EXPECT_EQ(PollingPolicy::playbackInterval(battery), 60.0);
    EXPECT_EQ(PollingPolicy::playbackInterval(AppSettings{}), std::nullopt);
    EXPECT_TRUE(PollingPolicy::playbackTimingChanged(both, battery));
    EXPECT_TRUE(PollingPolicy::playbackTimingChanged(AppSettings{}, battery));
    EXPECT_FALSE(PollingPolicy::playbackTimingChanged(AppSettings{}, AppSettings{}));

    AppSettings lowPower = battery;
    lowPower.pauseLowPower = !battery.pauseLowPower;
    // Toggling pauseLowPower is not a timing change, just as it has no effect on playbackInterval.
    EXPECT_FALSE(PollingPolicy::playbackTimingChanged(battery, lowPower));
    AppSettings lowPowerOnly;
    lowPowerOnly.pauseLowPower = true;
    EXPECT_EQ(PollingPolicy::playbackInterval(lowPowerOnly), std::nullopt);
}

}  // namespace
