// A whole benchmark run stopped (a signal) inside its desktop measurement: every display
// gets its picture and options back, the originals it downloaded are removed, and neither
// table nor report stands for the run cut short. The run plays previews through the media
// framework, whose audio libraries keep what they allocate: not a program for the leak checker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "Skyloom/Benchmark/Benchmark.hpp"
#include "Skyloom/Benchmark/DesktopBenchmarkCatalog.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

namespace {

using namespace vividra;
using test::ModelFixture;
namespace fs = std::filesystem;

class BenchmarkStop : public testing::Test {
protected:
    BenchmarkStop() {
        test::setDesktopBenchmarkCatalog(fixture);
    }

    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
};

TEST_F(BenchmarkStop, AStopDuringTheDesktopMeasurementPutsEveryPictureBackCleansUpAndReportsNothing) {
    // Two displays, each with a picture and options of its own.
    fixture.desktop.screens.set(
        {platform::DisplayScreen{.name = "DP-1", .number = 1, .uuid = "4C4C4544-0000-8000-8000-000000000001",
                                 .frame = QRect(0, 0, 1920, 1080)},
         platform::DisplayScreen{.name = "DP-2", .number = 2, .uuid = "4C4C4544-0000-8000-8000-000000000002",
                                 .frame = QRect(1920, 0, 1920, 1080)}});
    std::map<std::string, platform::FakeDesktopPicture::Entry> before;
    for (const platform::DisplayScreen& screen : fixture.desktop.screens.screens()) {
        const std::string id = DesktopEngine::screenID(screen);
        before[id] = {"/pictures/" + screen.name + ".png",
                      {.imageScaling = static_cast<int>(screen.number), .allowClipping = screen.number == 2}};
        fixture.desktop.pictures.pictures[id] = before[id];
    }
    const test::TempDir output;
    fixture.arguments = {"Vividra", "--benchmark", "--benchmark-desktop", "--benchmark-originals", "0",
                         "--benchmark-output", (output / "b.json").string()};
    model = fixture.makeModel();

    std::stop_source stop;
    bool done = false;
    bool passed = true;
    auto task = [](AppModel& model, std::stop_token token, bool& passed, bool& done) -> QCoro::Task<void> {
        passed = co_await Benchmark::run(model, token);
        done = true;
    }(*model, stop.get_token(), passed, done);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    while (!done) {
        if (!test::runUntil([&] { return done || fixture.scheduler.pending() > 0; })) break;
        if (done) break;
        // The video plays on both displays: an original the run downloaded lies in
        // "Downloads" (3, which the run did not find there), and the stop comes.
        if (!stop.stop_requested() && model->engine().sessions().size() == 2) {
            fixture.data.write("Downloads/3.mp4", "video");
            stop.request_stop();
        }
        fixture.scheduler.advance(std::chrono::milliseconds(100));
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    ASSERT_TRUE(stop.stop_requested());

    EXPECT_FALSE(passed);
    // Every display has its picture and options back; no player is left.
    for (const auto& [id, entry] : before) {
        EXPECT_EQ(fixture.desktop.pictures.pictures[id].file, entry.file) << id;
        EXPECT_EQ(fixture.desktop.pictures.pictures[id].options, entry.options) << id;
    }
    EXPECT_TRUE(model->engine().sessions().empty());
    EXPECT_THAT(printed, testing::HasSubstr("\n  desktop restored to what it was before the run\n"));
    // The clean-up removed what the run downloaded, and kept what was there before.
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/3.mp4"));
    EXPECT_TRUE(fs::exists(fixture.resources / "Seed/2.mp4"));
    EXPECT_THAT(printed, testing::HasSubstr("\ncleanup                  removed 1 original(s) this run downloaded"));
    // No table and no report of a run cut short.
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr(std::string(78, '-'))));
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("Wrote ")));
    EXPECT_FALSE(fs::exists(output / "b.json"));
    EXPECT_THAT(errors, testing::HasSubstr("The benchmark was cancelled before every measurement had run; no report "
                                           "was written.\n"));
}

}  // namespace
