// Opening a wallpaper media view on a cached 1920×1080 30 fps preview, 20 times, in a window
// on a private Xvfb display (GStreamer draws there): each open makes the view, waits for its
// first frame and removes it. Reports "preview.resolve" (budget 0.2 s) and
// "preview.first_frame" (budget 0.3 s): median and p95 against the budget, in milliseconds.
//
//   build/release/Tests/Benchmarks/WallpaperMediaBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQuickItem>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DesktopBenchmarkSupport.hpp"
#include "ModelBenchmarkFixture.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Views/Controls/WallpaperMediaController.hpp"
#include "Support/App/CachedPreview.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using namespace vividra;

namespace vividra {
test::TempDir* folder = nullptr;
}

namespace {

constexpr const char* mediaView =
    "import QtQuick\nimport Skyloom\nWallpaperMedia { width: 640; height: 360; showFailure: true }";

void BM_OpenCachedPreview(benchmark::State& state) {
    const fs::path loop = test::desktopLoop(folder->path());
    std::ifstream in(loop, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};

    test::ViewHarness harness;
    const MediaAsset preview = test::cachePreview(harness.fixture.data, bytes).asset;
    test::await(harness.model().media().setManifest(
        MediaManifest(2, "bench", *Url::parse("https://media.example.com/"),
                      {{"1", WallpaperAssets{test::assetFor("o1"), test::assetFor("p1", "jpg"), preview}}})));
    Wallpaper wallpaper = *harness.model().wallpaper("1");
    wallpaper.durationSeconds = 10;
    QQuickItem* container = harness.loadText("import QtQuick\nRectangle { color: \"white\" }");
    if (container == nullptr) {
        state.SkipWithError("the window did not load");
        return;
    }

    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        const auto framesBefore = PerformanceRecorder::shared().samples(PerformanceSpan::previewFirstFrame).size();
        const auto start = std::chrono::steady_clock::now();
        QQmlComponent component(&harness.engine());
        component.setData(mediaView, QUrl(QStringLiteral("qrc:/qt/qml/Skyloom/Views/Bench.qml")));
        QObject* created = component.beginCreate(harness.engine().rootContext());
        created->setProperty("wallpaper", QVariant::fromValue(WallpaperValue(wallpaper)));
        component.completeCreate();
        auto* media = qobject_cast<QQuickItem*>(created);
        media->setParentItem(container);
        const bool shown = test::runUntil([&] {
            return PerformanceRecorder::shared().samples(PerformanceSpan::previewFirstFrame).size() > framesBefore;
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        delete media;
        test::runOneTurn();
        if (!shown) {
            state.SkipWithError("no first frame");
            return;
        }
    }
    bench::reportSpan(state, PerformanceSpan::previewResolve);
    if (const auto frames = PerformanceRecorder::shared().statistics(PerformanceSpan::previewFirstFrame)) {
        state.counters["frame_median_ms"] = frames->medianSeconds * 1000;
        state.counters["frame_p95_ms"] = frames->p95Seconds * 1000;
        state.counters["frame_budget_ms"] = budgetSeconds(PerformanceSpan::previewFirstFrame).value_or(0) * 1000;
    }
}
BENCHMARK(BM_OpenCachedPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // As the application does: Qt Multimedia's FFmpeg backend does not loop.
    ::setenv("QT_MEDIA_BACKEND", "gstreamer", 1);
    return test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
