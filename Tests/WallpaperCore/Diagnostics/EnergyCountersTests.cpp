/*
 * Tests reading per-process energy counters into snapshots, turning two snapshots and an interval
 * into a reading, the rates derived from a reading, and judging a reading against fixed budgets.
 * Live reads are made against this process and against a child that has already been reaped.
 * FakeProcessStatistics supplies exact counter values, so the mapping from process statistics can
 * be checked. A reading needs a positive interval and counters that do not go back, and a verdict
 * passes only when both CPU percentage and idle wake-ups per second are within the budget.
 */
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WallpaperCore/Diagnostics/EnergyCounters.hpp"

using namespace vividra;

namespace {

// The CPU time this process has used so far, in nanoseconds, from the process CPU clock; tests
// compare it with the snapshot's own count.
std::uint64_t ownCpuNanoseconds() {
    timespec value{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &value);
    return static_cast<std::uint64_t>(value.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(value.tv_nsec);
}

TEST(EnergySnapshot, ThisProcessHasAPlausibleReading) {
    const std::uint64_t cpuBefore = ownCpuNanoseconds();
    const auto first = EnergySnapshot::read(::getpid());
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(first->cpuNanoseconds + 1'000'000, cpuBefore);  // microsecond counters, 1 ms slack

    // Spins on the CPU for about 20 ms, so the second snapshot must show at least that much more
    // CPU time.
    const std::uint64_t busyUntil = ownCpuNanoseconds() + 20'000'000;
    while (ownCpuNanoseconds() < busyUntil) {
    }
    const auto second = EnergySnapshot::read(::getpid());
    ASSERT_TRUE(second.has_value());
    EXPECT_LE(second->cpuNanoseconds, ownCpuNanoseconds() + 1'000'000);
    // A live read gives zero for both interrupt wake-ups and energy.
    EXPECT_EQ(second->interruptWakeups, 0u);
    EXPECT_EQ(second->energyNanojoules, 0u);

    // 0.5 s is the interval passed in; with at least 0.019 s of CPU over it, cpuPercent is 0.019 /
    // 0.5 × 100 = 3.8 or more, above the 3.0 checked.
    const auto reading = EnergySnapshot::reading(*first, *second, 0.5);
    ASSERT_TRUE(reading.has_value());
    EXPECT_GE(reading->cpuSeconds, 0.019);
    EXPECT_GT(reading->cpuPercent(), 3.0);
}

TEST(EnergySnapshot, ProcessesThatDoNotExistHaveNone) {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);  // reaped: the number is free again
    // Besides the reaped child, zero, negative and very large numbers must also give no snapshot.
    for (const std::int32_t pid : {child, 0, -1, INT_MAX}) {
        EXPECT_FALSE(EnergySnapshot::read(pid).has_value()) << pid;
    }
}

// CPU time is user plus system time, 3.0 s + 1.5 s = 4.5 s, and idle wake-ups are the voluntary
// context switches; a process number the fake does not know gives no snapshot.
TEST(EnergySnapshot, CountersComeFromTheProcessStatistics) {
    platform::FakeProcessStatistics statistics;
    statistics.set(42, {.userNanoseconds = 3'000'000'000, .systemNanoseconds = 1'500'000'000,
                        .voluntaryContextSwitches = 77});
    EXPECT_EQ(EnergySnapshot::read(42, statistics), (EnergySnapshot{4'500'000'000, 77, 0, 0}));
    EXPECT_FALSE(EnergySnapshot::read(43, statistics).has_value());
}

// Each field of the reading is the difference between the snapshots: CPU 3.5 − 2.0 = 1.5 s, idle
// wake-ups 15 − 10 = 5, interrupt wake-ups 28 − 20 = 8, and energy 5,000,030 − 30 = 5,000,000 nJ.
TEST(EnergySnapshot, ReadingsNeedAPositiveIntervalAndCountersThatDoNotGoBack) {
    const EnergySnapshot from{2'000'000'000, 10, 20, 30};
    const EnergySnapshot to{3'500'000'000, 15, 28, 5'000'030};
    EXPECT_EQ(EnergySnapshot::reading(from, to, 2.0), (EnergyReading{2.0, 1.5, 5, 8, 5'000'000}));

    for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(EnergySnapshot::reading(from, to, seconds).has_value()) << seconds;
    }
    // A single counter that is smaller in the second snapshot, even by one, gives no reading.
    for (const EnergySnapshot& smaller : {EnergySnapshot{1'999'999'999, 10, 20, 30}, EnergySnapshot{2'000'000'000, 9, 20, 30},
                                          EnergySnapshot{2'000'000'000, 10, 19, 30}, EnergySnapshot{2'000'000'000, 10, 20, 29}}) {
        EXPECT_FALSE(EnergySnapshot::reading(from, smaller, 1.0).has_value());
    }

    // Equal snapshots are allowed and give an all-zero reading, which every budget passes.
    const auto zeros = EnergySnapshot::reading(from, from, 10.0);
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(*zeros, (EnergyReading{10.0, 0.0, 0, 0, 0}));
    for (const EnergyBudget* budget : {&EnergyBudget::idle, &EnergyBudget::browsing, &EnergyBudget::wallpaper}) {
        EXPECT_TRUE(budget->verdict(*zeros).passed()) << budget->name;
    }
}

// cpuPercent is 1 / 4 × 100 = 25; the wake-up rates divide counts by seconds (10 / 4 = 2.5 and 6 /
// 4 = 1.5); milliwatts is 8,000,000 nJ / 4 s / 1,000,000 = 2.
TEST(EnergyReading, DerivedRates) {
    const EnergyReading reading{4.0, 1.0, 10, 6, 8'000'000};
    EXPECT_EQ(reading.cpuPercent(), 25.0);
    EXPECT_EQ(reading.idleWakeupsPerSecond(), 2.5);
    EXPECT_EQ(reading.interruptWakeupsPerSecond(), 1.5);
    EXPECT_EQ(reading.milliwatts(), 2.0);
}

// The limits include their own value: 0.1 s of CPU over 10 s is exactly 1 %, and 5 wake-ups over
// 10 s are exactly 0.5 per second, and both pass.
TEST(EnergyBudget, JudgesCpuAndIdleWakeupsInclusively) {
    EXPECT_EQ(EnergyBudget::idle, (EnergyBudget{"idle", 1.0, 0.5}));
    EXPECT_EQ(EnergyBudget::browsing, (EnergyBudget{"browsing", 40.0, 150.0}));
    EXPECT_EQ(EnergyBudget::wallpaper, (EnergyBudget{"wallpaper", 25.0, 150.0}));

    struct Case {
        EnergyReading reading;
        bool cpuWithin;
        bool wakeupsWithin;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {{10.0, 0.1, 5, 0, 0}, true, true},                           // exactly 1 % and 0.5 wake-ups/s
        {{10.0, std::nextafter(0.1, 1.0), 5, 0, 0}, false, true},     // a little more CPU
        {{10.0, 0.1, 6, 0, 0}, true, false},                          // more wake-ups
        {{10.0, 0.0, 0, 1'000'000, 900'000'000'000}, true, true},     // interrupts and energy are not judged
        {{10.0, nan, 0, 0, 0}, false, true},                          // not a number never passes
    };
    for (const Case& entry : cases) {
        const EnergyVerdict verdict = EnergyBudget::idle.verdict(entry.reading);
        EXPECT_EQ(verdict.budget, EnergyBudget::idle);
        EXPECT_EQ(verdict.reading.idleWakeups, entry.reading.idleWakeups);
        EXPECT_EQ(verdict.cpuWithin, entry.cpuWithin) << entry.reading.cpuSeconds;
        EXPECT_EQ(verdict.wakeupsWithin, entry.wakeupsWithin) << entry.reading.idleWakeups;
        EXPECT_EQ(verdict.passed(), entry.cpuWithin && entry.wakeupsWithin);
    }
}

// The summary pads the name and the numbers into fixed columns. CPU and wake-ups show two
// decimals, power one decimal, and the interval whole seconds, each limit following ≤. For
// example, 1.25 s over 10 s is 12.50%, and 75,000,000,000 nJ over 60 s is 1250.0 mW.
TEST(EnergyVerdict, SummaryLine) {
    EXPECT_EQ(EnergyBudget::wallpaper.verdict({10.0, 1.25, 30, 0, 0}).summary(),
              "wallpaper   12.50% CPU (\u226425%)   3.00 idle wk/s (\u2264150.00)     0.0 mW  over 10s");
    EXPECT_EQ(EnergyBudget::idle.verdict({2.5, 0.0125, 1, 4, 5'000'000}).summary(),
              "idle         0.50% CPU (\u22641%)   0.40 idle wk/s (\u22640.50)     2.0 mW  over 2s");
    EXPECT_EQ(EnergyBudget::browsing.verdict({60.0, 61.2, 9000, 0, 75'000'000'000}).summary(),
              "browsing   102.00% CPU (\u226440%)  150.00 idle wk/s (\u2264150.00)  1250.0 mW  over 60s");
}

}  // namespace
