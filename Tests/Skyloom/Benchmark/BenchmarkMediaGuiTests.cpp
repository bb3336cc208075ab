/*
 * Tests first-frame timing of videos. The first two tests use `FrameHost` directly: a playable
 * local clip gives a time between zero and ten seconds. A broken file, a missing file or a stream
 * that stalls past the host's timeout gives no value. A failure must not block the next file. The
 * last test runs `measurePreviews` over a model catalogue with seeded previews. It expects one
 * result for resolving each video and one for the first frames of those that resolved. The
 * first-frame timings must stay out of the process-wide recorder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkBrowsing.hpp"
#include "Skyloom/Benchmark/BenchmarkFrameHost.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

namespace {

using namespace vividra;
using namespace std::chrono_literals;
using test::ModelFixture;
namespace fs = std::filesystem;

// Turns a filesystem path into a local-file URL, which is what `timeToFirstFrame` takes.
QUrl fileUrl(const fs::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

TEST(BenchmarkMediaFrameHost, TimesTheFirstFrameOfEachPlayableFileWithAPlayerOfItsOwn) {
    const test::TempDir folder;
    folder.write("broken.mp4", "this is no video at all");
    Benchmark::FrameHost host;
    const std::optional<double> first = test::await(host.timeToFirstFrame(fileUrl(test::sharedClip())));
    ASSERT_TRUE(first);
    EXPECT_GT(*first, 0.0);
    EXPECT_LT(*first, 10.0);
    // Unreadable content and a file that does not exist both give an empty optional rather than a
    // time.
    EXPECT_FALSE(test::await(host.timeToFirstFrame(fileUrl(folder / "broken.mp4"))));
    EXPECT_FALSE(test::await(host.timeToFirstFrame(fileUrl(folder / "missing.mp4"))));
    // A failure before leaves nothing behind for the next file.
    EXPECT_TRUE(test::await(host.timeToFirstFrame(fileUrl(test::sharedClip()))));
}

TEST(BenchmarkMediaFrameHost, AStreamThatShowsNoFrameInTimeGivesNone) {
    // The server sends the answer's headers and then nothing until released.
    test::LoopbackServer server;
    server.serve("/preview.mp4", {.body = platform::files::read(test::sharedClip()), .holdAfter = 0});
    // A 500 ms limit on the wait for the first frame: the server holds the body back, so the limit
    // runs out and no time is given.
    Benchmark::FrameHost host(500ms);
    EXPECT_FALSE(test::await(host.timeToFirstFrame(QUrl(QString::fromStdString(server.url("/preview.mp4").string())))));
    // Lets the held answer go so the server can finish after the host has given up.
    server.release();
}

TEST(BenchmarkMediaPreviews, ResolvesEveryVideoAndTimesItsFirstFrame) {
    ModelFixture fixture;
    std::vector<Json> records;
    for (int key = 1; key <= 4; ++key) {
        Json record = test::wallpaperRecord(key, "Wallpaper " + std::to_string(key));
        // Only keys 1 to 3 get a duration, which makes them videos; 4 stays a still and is not
        // measured.
        if (key < 4) record["duration_seconds"] = 2.0;
        records.push_back(record);
    }
    fixture.setCatalog(records);
    fs::create_directories(fixture.resources / "Seed");
    fs::copy_file(test::sharedClip(), fixture.resources / "Seed/1.mp4");
    fs::copy_file(test::sharedClip(), fixture.resources / "Seed/2.mp4");
    // 3 has neither a preview nor a local original, and no catalogue to download from.
    fixture.arguments = {"Vividra", "--benchmark"};
    const auto model = fixture.makeModel();
    std::vector<Wallpaper> sample;
    for (const char* id : {"1", "2", "3", "4"}) sample.push_back(*model->wallpaper(id));

    const Benchmark::Results results = test::await(Benchmark::measurePreviews(*model, sample), 60s);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[0].span, PerformanceSpan::previewResolve);
    // Three videos are resolved and one of them (3) fails; only the two that resolved (1 and 2)
    // have their first frame timed.
    EXPECT_EQ(results[0].count, 3);
    EXPECT_EQ(results[0].failures, 1);
    EXPECT_EQ(results[1].span, PerformanceSpan::previewFirstFrame);
    EXPECT_EQ(results[1].count, 2);
    EXPECT_EQ(results[1].failures, 0);
    EXPECT_EQ(results[1].totalBytes, 0);
    // The first frames are not in the process-wide recorder; every lease was handed back.
    EXPECT_FALSE(PerformanceRecorder::shared().statistics(PerformanceSpan::previewFirstFrame));
    // An empty sample gives an empty result list.
    EXPECT_TRUE(test::await(Benchmark::measurePreviews(*model, {})).empty());
}

}  // namespace
