// Opening a wallpaper media view on a cached 1920×1080 30 fps preview, 20 times, in a window
// on a private Xvfb display (GStreamer draws there): each open makes the view, waits for its
// first frame and removes it. Reports "preview.resolve" (budget 0.2 s) and
// "preview.first_frame" (budget 0.3 s): median and p95 against the budget, in milliseconds.
// The second benchmark opens the same wallpaper as a user does, by a click on its card, to
// the first frame of the detail page's media, and closes the page again, 20 times.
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

// Wallpaper 1 of the harness's catalogue as a ten-second video whose preview is the 1080p
// loop, cached and vouched for by the ledger.
void cachePreview(test::ViewHarness& harness) {
    const fs::path loop = test::desktopLoop(folder->path());
    std::ifstream in(loop, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto video = test::wallpaperRecord(1, "Aurora");
    video["duration_seconds"] = 10.0;
    harness.fixture.setCatalog({video, test::wallpaperRecord(2, "Beach")});
    const MediaAsset preview = test::cachePreview(harness.fixture.data, bytes).asset;
    test::await(harness.model().media().setManifest(
        MediaManifest(2, "bench", *Url::parse("https://media.example.com/"),
                      {{"1", WallpaperAssets{test::assetFor("o1"), test::assetFor("p1", "jpg"), preview}}})));
}

void reportFirstFrames(benchmark::State& state) {
    if (const auto frames = PerformanceRecorder::shared().statistics(PerformanceSpan::previewFirstFrame)) {
        state.counters["frame_median_ms"] = frames->medianSeconds * 1000;
        state.counters["frame_p95_ms"] = frames->p95Seconds * 1000;
        state.counters["frame_budget_ms"] = budgetSeconds(PerformanceSpan::previewFirstFrame).value_or(0) * 1000;
    }
}

std::size_t firstFrames() {
    return PerformanceRecorder::shared().samples(PerformanceSpan::previewFirstFrame).size();
}

void BM_OpenCachedPreview(benchmark::State& state) {
    test::ViewHarness harness;
    cachePreview(harness);
    const Wallpaper wallpaper = *harness.model().wallpaper("1");
    QQuickItem* container = harness.loadText("import QtQuick\nRectangle { color: \"white\" }");
    if (container == nullptr) {
        state.SkipWithError("the window did not load");
        return;
    }

    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        const auto framesBefore = firstFrames();
        const auto start = std::chrono::steady_clock::now();
        QQmlComponent component(&harness.engine());
        component.setData(mediaView, QUrl(QStringLiteral("qrc:/qt/qml/Skyloom/Views/Bench.qml")));
        QObject* created = component.beginCreate(harness.engine().rootContext());
        created->setProperty("wallpaper", QVariant::fromValue(WallpaperValue(wallpaper)));
        component.completeCreate();
        auto* media = qobject_cast<QQuickItem*>(created);
        media->setParentItem(container);
        const bool shown = test::runUntil([&] { return firstFrames() > framesBefore; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        delete media;
        test::runOneTurn();
        if (!shown) {
            state.SkipWithError("no first frame");
            return;
        }
    }
    bench::reportSpan(state, PerformanceSpan::previewResolve);
    reportFirstFrames(state);
}
BENCHMARK(BM_OpenCachedPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// A card above the place where the detail page of the selection appears, as the main
// window shows it.
constexpr const char* cardAndDetail = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        WallpaperCard {
            objectName: "card"
            width: 360
            entry: ({ wallpaperId: "1", title: "Aurora", category: "Collection", resolution: "0×0",
                      downloads: 0, isVideo: true, posterURL: "", favorite: false, canRemoveDownload: false })
        }
        Loader {
            id: loader
            objectName: "detail"
            anchors.fill: parent
            property var shown
            property string shownId: AppModel.selection ? AppModel.selection.id : ""
            onShownIdChanged: {
                sourceComponent = null
                shown = AppModel.selection
                if (shownId !== "") sourceComponent = page
            }
            Component {
                id: page
                DetailView { wallpaper: loader.shown }
            }
        }
    })";

void BM_CardToDetailFirstFrame(benchmark::State& state) {
    test::ViewHarness harness;
    cachePreview(harness);
    QQuickItem* root = harness.loadText(cardAndDetail);
    if (root == nullptr) {
        state.SkipWithError("the window did not load");
        return;
    }
    QQuickItem* card = harness.item("card");
    QQuickItem* detail = harness.item("detail");

    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        const auto framesBefore = firstFrames();
        const auto start = std::chrono::steady_clock::now();
        harness.click(card);
        const bool shown = test::runUntil([&] { return firstFrames() > framesBefore; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        harness.model().closeDetail();
        test::runUntil([&] { return detail->property("item").value<QObject*>() == nullptr; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::runOneTurn();
        if (!shown) {
            state.SkipWithError("no first frame");
            return;
        }
    }
    reportFirstFrames(state);
}
BENCHMARK(BM_CardToDetailFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
