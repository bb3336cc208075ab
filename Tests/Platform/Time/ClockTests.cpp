#include <gtest/gtest.h>

#include "Platform/Time/Clock.hpp"

using namespace vividra::platform;

TEST(Clock, SystemClocksMoveForwardAndManualClockOnlyWhenTold) {
    const Clock& clock = SystemClock::shared();
    const double first = clock.monotonic();
    EXPECT_GE(clock.monotonic(), first);
    EXPECT_GT(clock.now(), 1.7e9);  // after 2023

    ManualClock manual(100.0, 5.0);
    EXPECT_EQ(manual.now(), 100.0);
    manual.advance(2.5);
    EXPECT_EQ(manual.now(), 102.5);
    EXPECT_EQ(manual.monotonic(), 7.5);
    manual.setNow(50.0);  // the wall clock may step back; the monotonic one does not
    EXPECT_EQ(manual.now(), 50.0);
    EXPECT_EQ(manual.monotonic(), 7.5);
}
