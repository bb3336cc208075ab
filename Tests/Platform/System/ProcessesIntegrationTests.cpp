// Starting real programs (small scripts written by the tests).
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/System/Processes.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
using platform::ChildProcess;
namespace fs = std::filesystem;

namespace {

// Writes a /bin/sh script and sets it to owner read, write and execute only; fs::permissions
// replaces the bits by default.
fs::path script(const test::TempDir& temp, const std::string& name, const std::string& body) {
    const fs::path path = temp.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Polls until the program has ended, as callers do; false when it ran past 30 s.
bool waitForEnd(ChildProcess& process) {
    // The 30 s bound keeps a hung child from stalling the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process.isRunning()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A short sleep between polls so the wait does not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(ProcessesIntegration, ArgumentsReachTheProgramVerbatimAndStandardErrorIsCaptured) {
    test::TempDir temp;
    // Prints each argument followed by "|" to standard error. It also writes a line to standard
    // output, which must not appear in what is captured, and then exits with 3.
    const auto tool = script(temp, "tool", R"(printf '%s|' "$@" >&2; echo "not captured"; exit 3)");
    // Holds a command substitution and a glob. If the arguments passed through a shell, the touch
    // would create "pwned" and the star would expand.
    const std::string tricky = "$(touch " + (temp / "pwned").string() + "); *";
    ChildProcess process = ChildProcess::launch(tool, {"-a", "with space", tricky}, true);
    ASSERT_TRUE(waitForEnd(process));
    // The exit code is reported unchanged.
    EXPECT_EQ(process.terminationStatus(), 3);
    EXPECT_EQ(process.standardError(), "-a|with space|" + tricky + "|");
    // The file's absence shows that no shell interpreted the argument.
    EXPECT_FALSE(fs::exists(temp / "pwned"));
}

TEST(ProcessesIntegration, ATalkativeProgramNeverStallsOnItsPipe) {
    test::TempDir temp;
    // Writes 300000 bytes to standard error, far more than a Linux pipe holds by default. If the
    // parent did not drain the pipe while the child runs, the child would block and waitForEnd
    // would time out.
    const auto tool = script(temp, "talker", "head -c 300000 /dev/zero | tr '\\0' x >&2");
    ChildProcess process = ChildProcess::launch(tool, {}, true);
    ASSERT_TRUE(waitForEnd(process));
    EXPECT_EQ(process.terminationStatus(), 0);
    EXPECT_EQ(process.standardError(), std::string(300000, 'x'));
}

TEST(ProcessesIntegration, TerminateAndLaunchFailures) {
    test::TempDir temp;
    // exec makes sleep replace the shell, so the termination signal reaches sleep itself.
    const auto sleeper = script(temp, "sleeper", "exec sleep 600");
    ChildProcess process = ChildProcess::launch(sleeper, {}, false);
    EXPECT_TRUE(process.isRunning());
    // A running process has no status yet.
    EXPECT_EQ(process.terminationStatus(), std::nullopt);
    process.terminate();
    ASSERT_TRUE(waitForEnd(process));
    // Ended by SIGTERM (15), reported as 128 plus the signal number.
    EXPECT_EQ(process.terminationStatus(), 128 + 15);

    try {
        // A missing program throws from launch, carrying ENOENT, rather than giving a process that
        // later fails.
        ChildProcess::launch(temp / "missing", {}, true);
        FAIL() << "launched a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// A program starts with the signals its options block blocked and every other one
// unblocked, whatever the launching thread blocks (here SIGTERM and SIGUSR1).
TEST(ProcessesIntegration, TheProgramStartsWithItsOwnSignalMask) {
    test::TempDir temp;
    // exec replaces the shell with grep, which reports the SigBlk line of its own status.
    const auto mask = script(temp, "mask", "exec grep '^SigBlk:' /proc/self/status >&2");
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previous;
    // The child would inherit these blocked signals unless the launch sets its own mask.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    auto run = [&](std::vector<int> signals) {
        ChildProcess process = ChildProcess::launch(mask, {}, platform::LaunchOptions{true, {}, std::move(signals)});
        EXPECT_TRUE(waitForEnd(process));
        return process.standardError();
    };
    // With no signals requested the mask is empty, so SIGTERM and SIGUSR1 from this thread are not
    // passed on.
    const std::string plain = run({});
    const std::string terminating = run({SIGTERM, SIGINT});
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The mask in hexadecimal: SIGINT is bit 1, SIGTERM bit 14.
    EXPECT_EQ(plain, "SigBlk:\t0000000000000000\n");
    // 0x4002 is 0x2 plus 0x4000, and SIGUSR1 is absent.
    EXPECT_EQ(terminating, "SigBlk:\t0000000000004002\n");
}
