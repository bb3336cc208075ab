#include <climits>
#include <csignal>
#include <ctime>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/System/ProcessStatistics.hpp"

using namespace vividra::platform;

namespace {

std::uint64_t ownCpuNanoseconds() {
    timespec value{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &value);
    return static_cast<std::uint64_t>(value.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(value.tv_nsec);
}

void sleepBriefly() {
    const timespec oneMillisecond{0, 1'000'000};
    ::nanosleep(&oneMillisecond, nullptr);
}

// A child process that names itself with spaces and parentheses (which /proc/<pid>/stat
// then shows inside its name field), uses at least 30 ms of CPU, sleeps five times,
// reports through a pipe and waits to be killed.
class Child {
public:
    Child() {
        int ends[2];
        if (::pipe(ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            ::prctl(PR_SET_NAME, "odd) 1 2 (name");
            while (ownCpuNanoseconds() < 30'000'000) {
            }
            for (int sleep = 0; sleep < 5; ++sleep) sleepBriefly();
            const char ready = 'r';
            [[maybe_unused]] const auto written = ::write(ends[1], &ready, 1);
            for (;;) ::pause();
        }
        ::close(ends[1]);
        char ready = 0;
        if (::read(ends[0], &ready, 1) != 1) pid_ = -1;
        ::close(ends[0]);
    }
    ~Child() { reap(); }
    void reap() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST(ProcessStatistics, ReadsTheCallingProcess) {
    const LinuxProcessStatistics& statistics = LinuxProcessStatistics::shared();
    const auto before = statistics.usage(::getpid());
    ASSERT_TRUE(before.has_value());
    const std::uint64_t cpuBefore = ownCpuNanoseconds();
    for (int sleep = 0; sleep < 5; ++sleep) sleepBriefly();
    const auto after = statistics.usage(::getpid());
    ASSERT_TRUE(after.has_value());
    const std::uint64_t cpuAfter = ownCpuNanoseconds();

    const std::uint64_t cpu = after->userNanoseconds + after->systemNanoseconds;
    constexpr std::uint64_t tolerance = 1'000'000;  // the counters' microsecond steps and rounding
    EXPECT_GE(cpu + tolerance, cpuBefore);
    EXPECT_LE(cpu, cpuAfter + tolerance);
    EXPECT_GE(after->voluntaryContextSwitches, before->voluntaryContextSwitches + 5);
}

TEST(ProcessStatistics, ReadsAnotherProcessWhateverItsName) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    const auto usage = LinuxProcessStatistics::shared().usage(child.pid());
    ASSERT_TRUE(usage.has_value());
    // Clock-tick accounting: allow one tick of 10 ms below the 30 ms it used.
    EXPECT_GE(usage->userNanoseconds + usage->systemNanoseconds, 20'000'000u);
    EXPECT_GE(usage->voluntaryContextSwitches, 5u);

    const pid_t gone = child.pid();
    child.reap();
    EXPECT_FALSE(LinuxProcessStatistics::shared().usage(gone).has_value());
}

TEST(ProcessStatistics, ProcessesThatCannotExistHaveNoUsage) {
    for (const std::int32_t pid : {0, -1, INT_MAX}) {
        EXPECT_FALSE(LinuxProcessStatistics::shared().usage(pid).has_value()) << pid;
        EXPECT_FALSE(LinuxProcessStatistics::shared().threadSwitches(pid).has_value()) << pid;
    }
}

// Each live thread is listed under its own id with its own count: a thread that slept
// five times has at least five, and once it has ended it is no longer listed.
TEST(ProcessStatistics, ListsTheLiveThreadsWithTheirOwnCounts) {
    std::atomic<pid_t> sleeperId{0};
    std::atomic<bool> release{false};
    std::thread sleeper([&] {
        for (int sleep = 0; sleep < 5; ++sleep) sleepBriefly();
        sleeperId = ::gettid();
        while (!release) sleepBriefly();
    });
    while (sleeperId == 0) sleepBriefly();
    const auto during = LinuxProcessStatistics::shared().threadSwitches(::getpid());
    release = true;
    sleeper.join();
    const auto after = LinuxProcessStatistics::shared().threadSwitches(::getpid());

    ASSERT_TRUE(during.has_value());
    ASSERT_TRUE(during->contains(sleeperId));
    EXPECT_GE(during->at(sleeperId), 5u);
    EXPECT_TRUE(during->contains(::gettid()));
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->contains(sleeperId));
}

}  // namespace
