// Desktop stills and poster thumbnails: "still.generate" for a 4K H.264 frame (budget
// 0.1 s) and "poster.decode" of 1920 x 1080 WebP and JPEG posters (budget 0.03 s).
// Run by hand: build/release/Tests/Benchmarks/MediaStillsBenchmark
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>

#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Media/VideoFrames.hpp"
#include "Support/TestMedia.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

namespace fs = std::filesystem;
namespace test = vividra::test;

namespace {

const test::TempDir& folder() {
    static const test::TempDir made;
    return made;
}

void reportBudget(benchmark::State& state, vividra::PerformanceSpan span) {
    state.counters["budget_s"] = vividra::budgetSeconds(span).value_or(0);
}

// What a still costs without its cache: the frame at t = 0 and its JPEG at 0.96.
void StillOf4KFrame(benchmark::State& state) {
    static const fs::path video =
        test::makeVideo(folder() / "4k.mp4", {.width = 3840, .height = 2160, .seconds = 1, .colour = "teal"});
    for (auto _ : state) {
        const auto frame = vividra::videoFrames::frameAt(video, 0, 5120, 2880);
        benchmark::DoNotOptimize(vividra::jpeg::encode(frame, 0.96, "create", "finish"));
    }
    reportBudget(state, vividra::PerformanceSpan::stillGenerate);
}
BENCHMARK(StillOf4KFrame)->Unit(benchmark::kMillisecond);

void PosterDecode(benchmark::State& state, const char* name) {
    const fs::path poster = test::makeImage(folder() / name, 1920, 1080, "orange");
    for (auto _ : state) benchmark::DoNotOptimize(vividra::PosterCache::decodeThumbnail(poster));
    reportBudget(state, vividra::PerformanceSpan::posterDecode);
}
BENCHMARK_CAPTURE(PosterDecode, webp, "poster.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PosterDecode, jpeg, "poster.jpg")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
