// The home page in a 1280×800 window on a private Xvfb display (GStreamer draws there), its
// four featured wallpapers playing a cached 1920×1080 30 fps preview, its carousel on a
// manual scheduler: 20 carousel firings, each timed from the firing to the new hero's first
// frame ("preview.first_frame", budget 0.3 s: median and p95 against it); then the
// process's CPU over 30 s with the page left idle and the hero playing, beside the same 30 s
// with the hero paused by the search panel.
//
//   build/release/Tests/Benchmarks/HomeCarouselBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQuickItem>
#include <QTest>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "DesktopBenchmarkSupport.hpp"
#include "ModelBenchmarkFixture.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vividra;

namespace vividra {
test::TempDir* folder = nullptr;
}

namespace {

// The page at the top of a taller window: the pointer rests below it, where it holds nothing.
constexpr const char* homeView = "import QtQuick\nimport Skyloom\nItem { HomeView { width: 1280; height: 800 } }";

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The share of one core the process used while the event loop ran for `wall`.
double cpuPercentOver(std::chrono::seconds wall) {
    const double before = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    test::runUntil([] { return false; }, wall);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (cpuSeconds() - before) / elapsed * 100;
}

void BM_CarouselFiringToFirstFrame(benchmark::State& state) {
    const fs::path loop = test::desktopLoop(folder->path());
    test::ViewHarness harness({1280, 860});
    const MediaAsset preview = test::cachePreview(harness.fixture.data, files::read(loop)).asset;
    std::vector<Json> records;
    for (int key = 1; key <= 4; ++key) {
        Json record = test::wallpaperRecord(key, "Featured " + std::to_string(key));
        record["duration_seconds"] = 10.0;
        records.push_back(record);
    }
    harness.fixture.setCatalog(records);
    std::map<std::string, WallpaperAssets> assets;
    for (int key = 1; key <= 4; ++key) {
        const std::string id = std::to_string(key);
        assets.emplace(id, WallpaperAssets{test::assetFor("o" + id), test::assetFor("p" + id, "jpg"), preview});
    }
    test::await(harness.model().media().setManifest(
        MediaManifest(2, "bench", *Url::parse("https://media.example.com/"), std::move(assets))));

    PerformanceRecorder::shared().reset();
    const auto frames = [] { return PerformanceRecorder::shared().samples(PerformanceSpan::previewFirstFrame).size(); };
    if (harness.loadText(homeView) == nullptr || !test::runUntil([&] { return frames() == 1; })) {
        state.SkipWithError("the first hero did not play");
        return;
    }
    QTest::mouseMove(&harness.window(), {640, 840});
    test::runOneTurn();
    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        const auto before = frames();
        const auto start = std::chrono::steady_clock::now();
        harness.fixture.scheduler.advance(10s);
        const bool shown = test::runUntil([&] { return frames() > before; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!shown) {
            state.SkipWithError("no first frame after a firing");
            return;
        }
    }
    if (const auto statistics = PerformanceRecorder::shared().statistics(PerformanceSpan::previewFirstFrame)) {
        state.counters["frame_median_ms"] = statistics->medianSeconds * 1000;
        state.counters["frame_p95_ms"] = statistics->p95Seconds * 1000;
        state.counters["frame_budget_ms"] = budgetSeconds(PerformanceSpan::previewFirstFrame).value_or(0) * 1000;
    }
    // Let the old media views go before the page is left idle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["idle_playing_cpu_pct"] = cpuPercentOver(30s);
    harness.model().setSearchVisible(true);
    state.counters["idle_paused_cpu_pct"] = cpuPercentOver(30s);
}
BENCHMARK(BM_CarouselFiringToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
