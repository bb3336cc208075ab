// Recovery from a stuck agent: the run of empty connections, the file that keeps the last
// signal across processes, the 20 s cool-down on the wall clock, and "agentStuck" heard by
// a listener in another process.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "SkyloomExtension/Host/SpiralRecovery.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

// A process that listens for "agentStuck" and writes one byte to a pipe per post it hears.
class Listener {
public:
    // Forks a child that builds its own NotificationCenter over the same folder and observes
    // "agentStuck"; the parent returns only after the child writes its ready byte, so no post made
    // by the test can come before the observation exists.
    explicit Listener(const fs::path& folder) {
        int ready[2];
        // heard_ carries one byte per post from child to parent; ready carries the single start-up
        // byte.
        if (::pipe(heard_) != 0 || ::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // Child side: it never returns; it keeps the observation alive, sleeps until killed, and
        // dies with the parent through PR_SET_PDEATHSIG.
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(heard_[0]);
            ::close(ready[0]);
            const platform::NotificationCenter center(folder);
            // The write end is copied into the callback, so each post heard becomes one "!" byte.
            const int out = heard_[1];
            auto observation = center.observe({SpiralRecovery::agentStuckNotification}, [out](const std::string&) {
                [[maybe_unused]] const auto written = ::write(out, "!", 1);
            });
            [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
            while (true) ::pause();
        }
        ::close(heard_[1]);
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its copy of the write end, so a child that dies before writing
        // makes this read return 0 and the constructor throw.
        if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("the listener did not start");
        ::close(ready[0]);
    }
    // Kills and reaps the child, then closes the read end of the post pipe.
    ~Listener() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(heard_[0]);
    }
    // The posts heard within `wait`.
    int heard(std::chrono::milliseconds wait) {
        int count = 0;
        pollfd fd{heard_[0], POLLIN, 0};
        // The first poll waits up to `wait`; once a byte arrives the wait drops to 0, so later
        // rounds only drain bytes already sent. One post gives 1, followed by a poll that returns
        // 0 at once.
        while (::poll(&fd, 1, static_cast<int>(wait.count())) > 0) {
            char byte = 0;
            if (::read(heard_[0], &byte, 1) != 1) break;
            ++count;
            wait = std::chrono::milliseconds(0);
        }
        return count;
    }

private:
    pid_t pid_ = -1;
    int heard_[2] = {-1, -1};
};

// Each test gets a fresh temporary documents folder holding the log, the recovery file and the
// notification folder, plus a manual clock that moves only when told.
class SpiralRecoveryTest : public ::testing::Test {
protected:
    // Counts occurrences of the text anywhere in the log.
    int count(const std::string& text) const { return test::logCount(log, text); }
    std::string stored() const { return test::readBytes(documents / SpiralRecovery::lastRecoveryFilename); }

    test::TempDir documents;
    // The quarter second lets the file checks show that the stored time keeps its fraction.
    platform::ManualClock clock{1'765'000'000.25};
    ExtensionLog log{documents.path(), clock};
    platform::NotificationCenter notifications{documents / "notify"};
};

// Four consecutive empty connections make a run, and a healthy one resets it. The 4th empty
// connection writes the clock time and posts; 5 s later the 5th holds off. The next object counts
// from zero, reads the file, holds off at 15 s and signals at 20 s, so exactly 20 s is past the
// cool-down.
TEST_F(SpiralRecoveryTest, ARunOfEmptyConnectionsSignalsOnceAndTheFileOutlivesTheProcess) {
    Listener listener(notifications.folder());
    {
        // The scope stands for one process: the object ends at its close while the file stays.
        SpiralRecovery recovery(documents.path(), clock, notifications, log);
        for (int i = 0; i < 3; ++i) recovery.noteEmptyConnection(321);
        recovery.noteHealthyConnection();
        for (int i = 0; i < 3; ++i) recovery.noteEmptyConnection(321);
        EXPECT_FALSE(fs::exists(recovery.lastRecoveryURL())) << "a served request ended the first run";
        recovery.noteEmptyConnection(321);
        EXPECT_EQ(count("  [spiral] STUCK — 4 consecutive empty connections from agent pid 321, no acquire. "
                        "Signaling app to killall WallpaperAgent."),
                  1);
        EXPECT_EQ(stored(), "1765000000.25");
        EXPECT_EQ(listener.heard(std::chrono::seconds(5)), 1);

        clock.advance(5);
        recovery.noteEmptyConnection(321);
        EXPECT_EQ(count("  [spiral] STUCK (agent pid 321, 5 empty) but signaled 5s ago (< 20s cooldown) — holding off"),
                  1);
        EXPECT_EQ(stored(), "1765000000.25");
    }
    // The next process starts counting afresh and finds the file.
    clock.advance(10);
    // Same folder, so it reads the time the previous object stored.
    SpiralRecovery next(documents.path(), clock, notifications, log);
    for (int i = 0; i < 4; ++i) next.noteEmptyConnection(654);
    EXPECT_EQ(count("  [spiral] STUCK (agent pid 654, 4 empty) but signaled 15s ago (< 20s cooldown) — holding off"), 1);
    clock.advance(5);
    next.noteEmptyConnection(654);
    EXPECT_EQ(count("  [spiral] STUCK — 5 consecutive empty connections from agent pid 654"), 1)
        << "20 s after the signal it signals again";
    EXPECT_EQ(stored(), "1765000020.25");
    EXPECT_EQ(listener.heard(std::chrono::seconds(5)), 1);
    EXPECT_EQ(listener.heard(std::chrono::milliseconds(200)), 0) << "the hold-offs posted nothing";
}

// parseTime accepts a number that fills the whole text apart from surrounding whitespace, with a
// sign or exponent; empty text, trailing letters or an inner space give none, and "nan" parses to
// NaN.
TEST_F(SpiralRecoveryTest, WhatTheFileHolds) {
    struct Case {
        const char* text;
        std::optional<double> time;
    };
    const Case cases[] = {{"12.5", 12.5},    {"  12.5\n", 12.5}, {"+3", 3.0},        {"", std::nullopt},
                          {"abc", std::nullopt}, {"12.5x", std::nullopt}, {"1 2", std::nullopt}, {"-7e2", -700.0}};
    for (const auto& c : cases) EXPECT_EQ(SpiralRecovery::parseTime(c.text), c.time) << c.text;
    EXPECT_TRUE(std::isnan(*SpiralRecovery::parseTime("nan")));

    // elapsedText truncates toward zero, 5.9 to 5 and -3.7 to -3, and writes non-finite and huge
    // values as nan, -inf and exponent form.
    EXPECT_EQ(SpiralRecovery::elapsedText(5.9), "5");
    EXPECT_EQ(SpiralRecovery::elapsedText(-3.7), "-3");
    EXPECT_EQ(SpiralRecovery::elapsedText(std::nan("")), "nan");
    EXPECT_EQ(SpiralRecovery::elapsedText(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(SpiralRecovery::elapsedText(1e300), "1e+300");

    // A time in the future holds off with a negative age; a damaged one signals at once.
    SpiralRecovery recovery(documents.path(), clock, notifications, log);
    // A stored time 30 s ahead gives an age of -30, below 20, so the 4th empty connection holds
    // off.
    documents.write(SpiralRecovery::lastRecoveryFilename, fmt::format("{}\n", clock.now() + 30));
    for (int i = 0; i < 4; ++i) recovery.noteEmptyConnection(9);
    EXPECT_EQ(count("but signaled -30s ago (< 20s cooldown) — holding off"), 1);
    // Unreadable text counts as no earlier signal; the run continues from 4, so the 5th empty
    // connection signals.
    documents.write(SpiralRecovery::lastRecoveryFilename, "letters");
    recovery.noteEmptyConnection(9);
    EXPECT_EQ(count("  [spiral] STUCK — 5 consecutive"), 1);
}

}  // namespace
}  // namespace vividra::extension
