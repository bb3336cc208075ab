// The energy check's instrument: the measuring interval, processes by name, readings per
// thread, sums over helper processes, one measurement over a wait, the state record.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Skyloom/EnergyCheck/EnergySampling.hpp"
#include "Skyloom/EnergyCheck/EnergyTestDoubles.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
using EnergyCheck::ProcessSnapshot;
using EnergyCheck::SnapshotTable;
using test::FakeMachine;

// The value after the first "--energy-seconds" is read as a number only if the whole string
// parses. That means signs, exponents and hex are accepted, but surrounding spaces, suffixes, "="
// forms and empty strings are not. Anything unreadable, infinite or NaN gives the 20 s default.
TEST(EnergySampling, TakesTheIntervalFromTheArgumentAfterTheFirstOption) {
    struct Case {
        std::vector<std::string> arguments;
        double seconds;
    };
    // Zero and negative values are returned as given, and values above 86,400 are clamped to it:
    // 100000 gives 86,400. A later repeat of the option is ignored.
    const std::vector<Case> cases{
        {{"Vividra", "--energy"}, 20.0},
        {{"Vividra", "--energy", "--energy-seconds"}, 20.0},
        {{"--energy-seconds", "5"}, 5.0},
        {{"--energy-seconds", "1e1"}, 10.0},
        {{"--energy-seconds", "+2.5"}, 2.5},
        {{"--energy-seconds", "0x10"}, 16.0},
        {{"--energy-seconds", "0"}, 0.0},
        {{"--energy-seconds", "-3"}, -3.0},
        {{"--energy-seconds", "abc"}, 20.0},
        {{"--energy-seconds", " 5"}, 20.0},
        {{"--energy-seconds", "\t5"}, 20.0},
        {{"--energy-seconds", "5s"}, 20.0},
        {{"--energy-seconds", "5 "}, 20.0},
        {{"--energy-seconds", ""}, 20.0},
        {{"--energy-seconds=5"}, 20.0},
        {{"--energy-seconds", "3", "--energy-seconds", "7"}, 3.0},
        {{"--energy-seconds", "--energy-seconds", "7"}, 20.0},
        // No wait lasts for ever.
        {{"--energy-seconds", "inf"}, 20.0},
        {{"--energy-seconds", "nan"}, 20.0},
        {{"--energy-seconds", "1e400"}, 20.0},
        {{"--energy-seconds", "100000"}, 86'400.0},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets around each argument make leading and trailing whitespace visible when a case
        // fails.
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        EXPECT_EQ(EnergyCheck::measuringInterval(c.arguments), c.seconds) << shown;
    }
}

TEST(EnergySampling, FindsProcessesWhoseNameBeginsWithTheOneAskedForInListingOrder) {
    test::TableProcessList processes;
    processes.add(40, "SkyloomExtension");
    processes.add(3, "skyloomextension");
    processes.add(41, "MySkyloomExtension");
    processes.add(42, std::nullopt);
    processes.add(7, "SkyloomExtension-helper");
    processes.add(43, "VTDecoderXPCService");
    processes.add(44, "SkyloomExtensio");
    // A name cut inside a character still matches by the part before.
    processes.add(5, std::string("SkyloomExtension\xE2\x82", 18));
    processes.add(0, "SkyloomExtension");
    processes.add(-2, "SkyloomExtension");

    // Matching is by case-sensitive prefix and keeps listing order. That is why
    // "skyloomextension", "MySkyloomExtension", the shorter "SkyloomExtensio", the nameless entry,
    // and pids 0 and −2 are all left out.
    EXPECT_EQ(EnergyCheck::pids("SkyloomExtension", processes), (std::vector<std::int32_t>{40, 7, 5}));
    EXPECT_EQ(EnergyCheck::pids("VTDecoder", processes), (std::vector<std::int32_t>{43}));
    EXPECT_TRUE(EnergyCheck::pids("Nothing", processes).empty());
}

// The wake-up total is the sum over threads, so {{1,100},{2,50}} gives 150.
ProcessSnapshot withThreads(std::uint64_t cpuNanoseconds, platform::ThreadSwitches threads) {
    std::uint64_t total = 0;
    for (const auto& [tid, count] : threads) total += count;
    return ProcessSnapshot{.counters = {.cpuNanoseconds = cpuNanoseconds, .idleWakeups = total},
                           .threads = std::move(threads)};
}

TEST(EnergySampling, ComparesAnotherProcessThreadByThread) {
    struct Case {
        const char* what;
        ProcessSnapshot from, to;
        double seconds;
        std::optional<std::uint64_t> wakeups;
    };
    // In the first case, thread 2 is gone and thread 1 adds 30. In the third, thread 2's count
    // falls from 50 to 5, so it counts as a new thread with 5 and thread 1 adds 0. In the last
    // case the totals fell from 9 to 8, which gives no reading.
    const std::vector<Case> cases{
        {"a thread that ended takes its count along, the rest still counts", withThreads(0, {{1, 100}, {2, 50}}),
         withThreads(2'000'000'000, {{1, 130}}), 2.0, 30},
        {"a thread born meanwhile counts whole", withThreads(0, {{1, 100}}), withThreads(1, {{1, 110}, {3, 7}}), 2.0, 17},
        {"an id taken by a new thread counts whole", withThreads(0, {{1, 100}, {2, 50}}),
         withThreads(1, {{1, 100}, {2, 5}}), 2.0, 5},
        {"CPU time that went down is another process", withThreads(5, {{1, 1}}), withThreads(4, {{1, 2}}), 2.0,
         std::nullopt},
        {"no time passed", withThreads(0, {{1, 1}}), withThreads(1, {{1, 2}}), 0.0, std::nullopt},
        {"without threads the totals are compared (the calling process)",
         ProcessSnapshot{.counters = {.cpuNanoseconds = 0, .idleWakeups = 9}},
         ProcessSnapshot{.counters = {.cpuNanoseconds = 1, .idleWakeups = 8}}, 2.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto reading = EnergyCheck::reading(c.from, c.to, c.seconds);
        ASSERT_EQ(reading.has_value(), c.wakeups.has_value()) << c.what;
        if (!reading) continue;
        EXPECT_EQ(reading->idleWakeups, *c.wakeups) << c.what;
        EXPECT_EQ(reading->seconds, c.seconds) << c.what;
    }
    // CPU comes from the process counters: 2e9 ns over 2 s is 100%.
    const auto ended = EnergyCheck::reading(cases[0].from, cases[0].to, 2.0);
    EXPECT_DOUBLE_EQ(ended->cpuPercent(), 100.0) << "CPU stays the process's total";
}

// A process counts only if it is in both tables and gives a reading. Pid 5's CPU time falls from
// 900 to 10, so it drops out, and so do pids 3 and 4.
TEST(EnergySampling, SumsTheProcessesReadAtBothEndsAndNoOthers) {
    const SnapshotTable from{
        {1, withThreads(1'000'000'000, {{1, 10}})},
        {2, withThreads(0, {{2, 0}, {20, 5}})},
        {3, withThreads(0, {{3, 0}})},      // ends during the interval
        {5, withThreads(900, {{5, 0}})},    // its id goes to a new process
    };
    const SnapshotTable to{
        {1, withThreads(1'500'000'000, {{1, 14}})},
        {2, withThreads(250'000'000, {{2, 3}, {20, 7}})},
        {4, withThreads(100, {{4, 1}})},    // starts during the interval
        {5, withThreads(10, {{5, 1}})},
    };
    const auto total = EnergyCheck::sum(from, to, 2.0);
    ASSERT_TRUE(total.has_value());
    // Pid 1 adds 0.5 s and 4 wake-ups. Pid 2 adds 0.25 s and 3 + 2 = 5 wake-ups. 0.75 s over 2 s
    // is 37.5%.
    EXPECT_DOUBLE_EQ(total->cpuSeconds, 0.75);
    EXPECT_EQ(total->idleWakeups, 4u + 5u);
    EXPECT_EQ(total->seconds, 2.0);
    EXPECT_DOUBLE_EQ(total->cpuPercent(), 37.5);

    // An empty table, tables with no pid in common, and a zero interval each give no sum.
    EXPECT_FALSE(EnergyCheck::sum({}, {}, 2.0).has_value());
    EXPECT_FALSE(EnergyCheck::sum({{3, from.at(3)}}, {{4, to.at(4)}}, 2.0).has_value());
    EXPECT_FALSE(EnergyCheck::sum(from, to, 0.0).has_value());
}

TEST(EnergySampling, MeasuresAProcessAndTheDecodersOverTheWait) {
    FakeMachine machine;
    machine.processes.add(30, "VTDecoderXPCService");
    machine.processes.add(31, "VTDecoderXPCService");
    machine.processes.add(32, "VTDecoderXPCService");
    machine.processes.add(20, "SkyloomExtension");
    machine.statistics.set(20, {.cpuPercent = 12, .wakeupsPerSecond = 40});
    machine.statistics.set(30, {.cpuPercent = 3, .wakeupsPerSecond = 2});
    machine.statistics.set(31, {.cpuPercent = 5, .wakeupsPerSecond = 4});
    machine.statistics.set(32, {.cpuPercent = 50, .wakeupsPerSecond = 100, .from = 2});  // starts meanwhile

    // Time moves exactly 5 s, the one wait of the measurement.
    const auto measured = test::completeOn(machine.scheduler, EnergyCheck::measure(20, 5.0, machine.sampling()));

    EXPECT_EQ(machine.scheduler.now(), 5s);
    ASSERT_TRUE(measured.own.has_value());
    EXPECT_EQ(measured.own->seconds, 5.0);
    EXPECT_NEAR(measured.own->cpuPercent(), 12.0, 1e-6);
    // 40 wake-ups/s × 5 s = 200.
    EXPECT_EQ(measured.own->idleWakeups, 200u);
    ASSERT_TRUE(measured.decoder.has_value());
    // Only pids 30 and 31 are read at both ends: 3 + 5 = 8%, and (2 + 4) × 5 = 30 wake-ups. Pid 32
    // starts at 2 s and is left out.
    EXPECT_NEAR(measured.decoder->cpuPercent(), 8.0, 1e-6);
    EXPECT_EQ(measured.decoder->idleWakeups, 30u);
}

TEST(EnergySampling, AProcessThatEndsDuringTheWaitGivesNoReading) {
    FakeMachine machine;
    machine.processes.add(20, "SkyloomExtension");
    machine.statistics.set(20, {.cpuPercent = 12, .wakeupsPerSecond = 40, .until = 3});

    // Pid 20's counters cannot be read at 5 s, after it ended at 3 s.
    const auto measured = test::completeOn(machine.scheduler, EnergyCheck::measure(20, 5.0, machine.sampling()));

    EXPECT_FALSE(measured.own.has_value());
    EXPECT_FALSE(measured.decoder.has_value()) << "no decoder process runs";
}

TEST(EnergySampling, ACancelledWaitEndsTheMeasurementWithTheTimeThatPassed) {
    FakeMachine machine;
    machine.statistics.set(FakeMachine::ownPid, {.cpuPercent = 2, .wakeupsPerSecond = 10});
    std::optional<EnergyCheck::Measurement> measured;
    // The test drives the task by hand so it can move time 3 s and then stop, instead of stepping
    // to the end.
    auto driver = [](QCoro::Task<EnergyCheck::Measurement> task,
                     std::optional<EnergyCheck::Measurement>* into) -> QCoro::Task<void> {
        *into = co_await std::move(task);
    }(EnergyCheck::measure(FakeMachine::ownPid, 20.0, machine.sampling()), &measured);
    machine.scheduler.advance(3s);
    machine.stop.request_stop();
    ASSERT_TRUE(test::runUntil([&] { return measured.has_value(); }));

    ASSERT_TRUE(measured->own.has_value());
    // The reading covers the 3 s that passed: 10/s × 3 = 30 wake-ups.
    EXPECT_EQ(measured->own->seconds, 3.0);
    EXPECT_EQ(measured->own->idleWakeups, 30u);
}

TEST(EnergySampling, TheStateRecordHoldsTheVerdictsFiguresAndBudget) {
    const EnergyReading quiet{.seconds = 10.0};
    // A zero reading over 10 s passes the idle budget of 1% CPU and 0.5 wake-ups/s.
    const Json zero = EnergyCheck::stateRecord(EnergyBudget::idle.verdict(quiet));
    EXPECT_EQ(zero, (Json{{"name", "idle"}, {"passed", true}, {"cpuPercent", 0.0}, {"idleWakeupsPerSecond", 0.0},
                          {"interruptWakeupsPerSecond", 0.0}, {"milliwatts", 0.0}, {"cpuBudgetPercent", 1.0},
                          {"idleWakeupBudgetPerSecond", 0.5}}));

    // Over 4 s: 0.5 s of CPU is 12.5%, 1000 wake-ups is 250/s, 8 interrupts is 2/s, and 2e9 nJ is
    // 0.5 W, or 500 mW.
    const EnergyReading busy{.seconds = 4.0, .cpuSeconds = 0.5, .idleWakeups = 1000, .interruptWakeups = 8,
                             .energyNanojoules = 2'000'000'000};
    const EnergyVerdict overWakeups = EnergyBudget::wallpaper.verdict(busy);
    ASSERT_TRUE(overWakeups.cpuWithin);
    const Json record = EnergyCheck::stateRecord(overWakeups);
    EXPECT_EQ(record.size(), 8u);
    // It is within the 25% CPU budget, but 250/s is over 150/s, so the state fails.
    EXPECT_EQ(record["passed"], false);
    EXPECT_DOUBLE_EQ(record["cpuPercent"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(record["idleWakeupsPerSecond"].get<double>(), 250.0);
    EXPECT_DOUBLE_EQ(record["interruptWakeupsPerSecond"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(record["milliwatts"].get<double>(), 500.0);
    EXPECT_EQ(record["cpuBudgetPercent"], 25.0);
    EXPECT_EQ(record["idleWakeupBudgetPerSecond"], 150.0);
}

}  // namespace
}  // namespace vividra
