// A chip click on the Explore page over 10,000 generated wallpapers, in a window on a
// private X display: the model's filter ("catalog.filter", median and p95 against its
// budget) and the time from the click to the next `frameSwapped` (median, p95). The
// reference from the same run: a click on the page's empty space, which changes nothing,
// to its next frame.
//
//   build/release/Tests/Benchmarks/ExploreChipBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

#include "ClickToFrame.hpp"
#include "DesktopBenchmarkSupport.hpp"
#include "ModelBenchmarkFixture.hpp"
#include "Percentile.hpp"
#include "Skyloom/Views/ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace vividra {
namespace {

test::TempDir* folder = nullptr;
constexpr int catalogueSize = 10'000;

void prepare(test::ViewHarness& harness) {
    std::vector<Json> records;
    records.reserve(catalogueSize);
    for (int key = 1; key <= catalogueSize; ++key) {
        Json record = test::wallpaperRecord(key, "Wallpaper " + std::to_string(key), 1 + key % 5,
                                            "2024-01-" + std::to_string(10 + key % 20), key);
        record["is_monochrome"] = key % 7 == 0;
        records.push_back(std::move(record));
    }
    harness.fixture.setCatalog(records);
    harness.fixture.resources.write("categories.json", R"({"categories":[
        {"id":1,"category_name":"Nature","wallpaper_key":1}, {"id":2,"category_name":"Space","wallpaper_key":2},
        {"id":3,"category_name":"Anime","wallpaper_key":3}, {"id":4,"category_name":"Cars","wallpaper_key":4},
        {"id":5,"category_name":"City","wallpaper_key":5}]})");
}

void clicks(benchmark::State& state, bool onChips) {
    test::ViewHarness harness({1600, 900});
    prepare(harness);
    QQuickItem* page = harness.load("Pages/ExploreView.qml");
    if (page == nullptr) return state.SkipWithError("the page did not load");
    test::runUntil([] { return false; }, std::chrono::milliseconds(500));
    const QStringList titles{"Nature", "Space", "Monochrome  B&W", "City"};
    std::vector<double> frames;
    PerformanceRecorder::shared().reset();
    int turn = 0;
    for (auto _ : state) {
        // Each chip on, then off: filtered and unfiltered pages by turns.
        const QString title = titles[(turn++ / 2) % titles.size()];
        QQuickItem* header = page->property("headerItem").value<QQuickItem*>();
        QQuickItem* chip = test::findItem(header, [&](QQuickItem* item) {
            return item->objectName().endsWith("Chip") && item->property("title").toString() == title;
        });
        if (chip == nullptr) return state.SkipWithError("no chip");
        const QPoint at = onChips ? chip->mapToScene({chip->width() / 2, chip->height() / 2}).toPoint()
                                  : QPoint(1500, chip->mapToScene({0, 0}).toPoint().y());
        frames.push_back(bench::clickToFrame(harness.window(), at));
        test::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    if (onChips) bench::reportSpan(state, PerformanceSpan::catalogFilter);
    state.counters["frame_median_ms"] = bench::percentile(frames, 0.5);
    state.counters["frame_p95_ms"] = bench::percentile(frames, 0.95);
}

void BM_ChipClick(benchmark::State& state) { clicks(state, true); }
void BM_EmptySpaceClick(benchmark::State& state) { clicks(state, false); }

BENCHMARK(BM_ChipClick)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptySpaceClick)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
