/*
 * Tests the desktop benchmark against a model fixture whose screens, desktop pictures and video
 * players are fakes. The measurement runs as a coroutine that waits on the fixture's scheduler, so
 * `measure` drives the event loop and advances that scheduler one second at a time until the
 * coroutine reports it is done, capturing what it prints. The tests check three things: the
 * printed restore lines, that the results hold only apply and commit spans with the apply first,
 * and that the picture and options set before the run are written back afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkDesktop.hpp"
#include "Skyloom/Benchmark/DesktopBenchmarkCatalog.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"

namespace {

using namespace vividra;
using namespace std::chrono_literals;
using test::ModelFixture;
namespace fs = std::filesystem;

// Shared between the coroutine and the fixture: `done` is set only after `results` is assigned, so
// once the polling loop sees it true the results are complete.
struct DesktopOutcome {
    bool done = false;
    Benchmark::Results results;
};

// The outcome is taken by reference, so it must outlive the task; the fixture member does. The
// caller polls `outcome.done` instead of awaiting the task.
QCoro::Task<void> measureInto(AppModel& model, std::vector<Wallpaper> sample, DesktopOutcome& outcome) {
    outcome.results = co_await Benchmark::measureDesktop(model, std::move(sample));
    outcome.done = true;
}

class BenchmarkDesktop : public testing::Test {
protected:
    BenchmarkDesktop() {
        // The catalogue must be set before `makeModel` so the model sees it; `key` is the ID of
        // the first fake screen and indexes the fake picture store in every test.
        test::setDesktopBenchmarkCatalog(fixture);
        fixture.arguments = {"Vividra", "--benchmark", "--benchmark-desktop"};
        model = fixture.makeModel();
        key = DesktopEngine::screenID(fixture.desktop.screens.screens().front());
    }

    // Measures on `ids`, moving the scheduler on while the measurement waits on it; returns
    // what it printed.
    std::string measure(std::initializer_list<const char*> ids) {
        std::vector<Wallpaper> sample;
        for (const char* id : ids) sample.push_back(*model->wallpaper(id));
        testing::internal::CaptureStdout();
        // The task stays in a local for the whole loop below, which watches `outcome.done` instead
        // of the task itself.
        auto task = measureInto(*model, sample, outcome);
        while (!outcome.done) {
            // Runs the event loop until the measurement finishes or is waiting on a scheduled
            // step; if neither comes, the loop gives up and the check below reports it.
            if (!test::runUntil([&] { return outcome.done || fixture.scheduler.pending() > 0; })) break;
            // The clock is moved only while the measurement is still running, so a finished run
            // does not get extra scheduled work.
            if (!outcome.done) fixture.scheduler.advance(1s);
        }
        EXPECT_TRUE(outcome.done);
        return testing::internal::GetCapturedStdout();
    }

    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
    std::string key;
    DesktopOutcome outcome;
};

// Of the three wallpapers only one apply is counted, and the first player made is for 2.mp4, so 1
// is passed over and 3 is never tried.
TEST_F(BenchmarkDesktop, AppliesTheFirstVideoThenPutsThePictureAndItsOptionsBack) {
    const platform::DesktopPictureOptions options{.imageScaling = 1, .allowClipping = true};
    fixture.desktop.pictures.pictures[key] = {"/pictures/before.png", options};
    const std::string printed = measure({"1", "2", "3"});
    EXPECT_THAT(printed, testing::MatchesRegex("  desktop restored to what it was before the run\n"
                                               "  desktop still, cache hit: [0-9]+\\.[0-9](ms|s)\n"));
    ASSERT_GE(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].span, PerformanceSpan::desktopApply);
    EXPECT_EQ(outcome.results[0].count, 1);
    EXPECT_EQ(outcome.results[0].failures, 0);
    for (const auto& entry : outcome.results) {
        EXPECT_THAT(entry.span, testing::AnyOf(PerformanceSpan::desktopApply, PerformanceSpan::desktopCommit));
    }
    EXPECT_EQ(fixture.desktop.pictures.pictures[key].file, "/pictures/before.png");
    EXPECT_EQ(fixture.desktop.pictures.pictures[key].options, options);
    // The run leaves no engine session behind.
    EXPECT_TRUE(model->engine().sessions().empty());
    ASSERT_FALSE(fixture.desktop.players.created.empty());
    EXPECT_EQ(fixture.desktop.players.created.front()->file.filename(), "2.mp4");
}

TEST_F(BenchmarkDesktop, SaysWhichDisplaysKeptTheRunsPicture) {
    // Nothing known of the display's picture before the run: nothing to put back.
    EXPECT_THAT(measure({"2"}), testing::StartsWith("  desktop picture not restored on " + key + "\n"));
    EXPECT_EQ(outcome.results.at(0).failures, 0);
}

// The fake player fails on creation: the apply counts one failure, yet the earlier picture is
// still put back.
TEST_F(BenchmarkDesktop, AFailedApplyIsSaidAndTheDesktopStillRestored) {
    fixture.desktop.pictures.pictures[key] = {"/pictures/before.png", {}};
    fixture.desktop.players.failAtCreation = true;
    const std::string printed = measure({"2"});
    EXPECT_THAT(printed, testing::StartsWith("  desktop.apply failed: "));
    EXPECT_THAT(printed, testing::HasSubstr("\n  desktop restored to what it was before the run\n"));
    ASSERT_EQ(outcome.results.at(0).span, PerformanceSpan::desktopApply);
    EXPECT_EQ(outcome.results[0].failures, 1);
    EXPECT_EQ(fixture.desktop.pictures.pictures[key].file, "/pictures/before.png");
}

// Neither sample contains a video that can be resolved, so nothing is printed or recorded, and the
// desktop is neither written nor given a player.
TEST_F(BenchmarkDesktop, TouchesNothingWithoutAVideoItCanResolve) {
    fixture.desktop.pictures.pictures[key] = {"/pictures/before.png", {}};
    EXPECT_EQ(measure({"1"}), "");
    EXPECT_TRUE(outcome.results.empty());
    // Reset so that `measure` waits again; with `done` still true its loop would not run, and old
    // results would remain.
    outcome = {};
    // 3 is the first video and cannot be resolved; 2 after it is not tried.
    EXPECT_EQ(measure({"3", "2"}), "");
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_TRUE(fixture.desktop.players.created.empty());
    EXPECT_TRUE(fixture.desktop.pictures.writes.empty());
}

}  // namespace
