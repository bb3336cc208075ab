// The timebase against a manual clock, and exact media-time arithmetic.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "Platform/Time/Clock.hpp"
#include "WallpaperExtensionKit/Media/MediaTime.hpp"
#include "WallpaperExtensionKit/Media/Timebase.hpp"

namespace vividra::media {
namespace {

// 1/600 s is 50/30000, so 1001 + 50 = 1051 over 30000 with nothing rounded.
TEST(TimebaseMediaTime, SumsAcrossTimescalesStayExact) {
    // A 30000/1001 frame added to a 1/600 time: exact in the common timescale.
    const MediaTime sum = MediaTime(1001, 30000) + MediaTime(1, 600);
    EXPECT_EQ(sum, MediaTime(1051, 30000));
    // In floating point, three thirds need not add up to exactly 1. Here they must.
    EXPECT_TRUE(MediaTime(1, 3) + MediaTime(1, 3) + MediaTime(1, 3) == MediaTime(1, 1));
    // A 1/90000 step on top of 10 s must not be lost to rounding.
    EXPECT_GT(MediaTime(10, 1) + MediaTime(1, 90000), MediaTime(10, 1));
}

// Invalid times are neither less than nor equal to anything, in either order. 2/4 equals 1/2
// because times compare by value, not by numerator and timescale.
TEST(TimebaseMediaTime, InvalidAndInfinityCompareLikeTheDisplayNeeds) {
    const struct {
        MediaTime a, b;
        bool less, equal;
    } cases[] = {
        {MediaTime::invalid(), MediaTime::zero(), false, false},
        {MediaTime::zero(), MediaTime::invalid(), false, false},
        {MediaTime(5, 1), MediaTime::positiveInfinity(), true, false},
        {MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), false, true},
        {MediaTime(-1, 30), MediaTime::zero(), true, false},
        {MediaTime(2, 4), MediaTime(1, 2), false, true},
    };
    for (const auto& c : cases) {
        // description() names both times when a case fails.
        EXPECT_EQ(c.a < c.b, c.less) << c.a.description() << " < " << c.b.description();
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " == " << c.b.description();
    }
    // Invalid poisons a sum, infinity absorbs a finite time, and invalid reads as NaN seconds.
    EXPECT_FALSE((MediaTime::invalid() + MediaTime(1, 1)).isValid());
    EXPECT_TRUE((MediaTime(1, 1) + MediaTime::positiveInfinity()).isPositiveInfinity());
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
}

// The timebase starts at time 0 with rate 0.
TEST(Timebase, TimeRunsAtTheRateOfTheSourceClockFromWhereItWasSet) {
    platform::ManualClock clock(0.0, 100.0);
    Timebase timebase(clock);
    EXPECT_EQ(timebase.time(), MediaTime::zero());
    clock.advance(5.0);
    EXPECT_EQ(timebase.time(), MediaTime::zero()) << "rate 0 holds the time";

    timebase.setRate(1.0);
    clock.advance(2.0);
    EXPECT_DOUBLE_EQ(timebase.time().seconds(), 2.0);
    // 2 s at rate 1 gives 2, then 2 s at rate 0.5 adds 1, for 3.
    timebase.setRate(0.5);  // the time reached so far is kept
    clock.advance(2.0);
    EXPECT_DOUBLE_EQ(timebase.time().seconds(), 3.0);
    timebase.setTime(MediaTime(10, 1));
    EXPECT_EQ(timebase.time(), MediaTime(10, 1));
    clock.advance(1.0);
    // After setTime(10), one source second at rate 0.5 gives 10.5.
    EXPECT_DOUBLE_EQ(timebase.time().seconds(), 10.5);
    timebase.setRate(std::nan(""));
    // A NaN rate becomes 0.
    EXPECT_EQ(timebase.rate(), 0.0);
}

TEST(Timebase, ReportsWhenATimeWillBeReachedAndAnnouncesChanges) {
    platform::ManualClock clock;
    Timebase timebase(clock);
    std::atomic<int> changes{0};
    const auto token = timebase.addObserver([&] { ++changes; });
    EXPECT_FALSE(timebase.sourceSecondsUntil(MediaTime(1, 1)).has_value()) << "never at rate 0";
    timebase.setRate(2.0);
    // At rate 2 from time 0, media time 1 comes after 1 / 2 = 0.5 source seconds.
    EXPECT_DOUBLE_EQ(*timebase.sourceSecondsUntil(MediaTime(1, 1)), 0.5);
    clock.advance(1.0);
    // After one source second at rate 2 the time is 2, already past 1.
    EXPECT_FALSE(timebase.sourceSecondsUntil(MediaTime(1, 1)).has_value()) << "already behind";
    timebase.setTime(MediaTime::zero());
    // setRate and setTime each notify once: two changes.
    EXPECT_EQ(changes.load(), 2);
    timebase.removeObserver(token);
    timebase.setRate(1.0);
    // After removeObserver the callback is no longer called.
    EXPECT_EQ(changes.load(), 2);
}

}  // namespace
}  // namespace vividra::media
