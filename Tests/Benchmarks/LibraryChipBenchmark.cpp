// A section chip click on the Library page over 10,000 generated wallpapers, all saved, in
// a window on a private X display: the model's derivation of the section's list
// ("catalog.filter", median and p95 against its budget) and the time from the click to the
// next `frameSwapped` (median, p95, and how far its p95 goes beyond the filter's p95), with
// the main thread's CPU time over that span (median, p95) and where the span went: the
// click handled, the window's update request delivered, the polish, the frame's
// synchronisation (median, p95 each), synchronising and rendering, the swap (medians).
// The page is scrolled first, as a user would, until the heading row with the chips is
// near the window's top and card rows fill the rest. Each click changes the section: the
// 10,000 saved wallpapers by turns with the 100 recently used or the empty downloads. The
// first round of clicks, each section's first, is reported apart (the slowest of them).
// The reference from the same run: a click on the page's empty space beside the chips,
// which changes nothing, to its next frame.
//
//   build/release/Tests/Benchmarks/LibraryChipBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <optional>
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
    harness.fixture.setCatalog(test::generatedCatalog(catalogueSize));
    PersistentState state = harness.model().state();
    for (int key = 1; key <= catalogueSize; ++key) {
        state.favorites.insert(std::to_string(key));
        if (key <= static_cast<int>(PersistentState::historyLimit)) state.history.push_back(std::to_string(key * 7));
    }
    harness.model().setState(state);
}

void clicks(benchmark::State& state, bool onChips) {
    test::ViewHarness harness({1600, 900});
    prepare(harness);
    QQuickItem* page = harness.load("Library/LibraryView.qml");
    if (page == nullptr) return state.SkipWithError("the page did not load");
    test::runUntil([] { return false; }, std::chrono::milliseconds(500));
    // The playlists and the automation cards push the chips below the window's bottom: the
    // page is scrolled until the heading row is 120 px from the top, again whenever a click
    // moved it (an empty section is too short to keep it there).
    const auto scrollToChips = [&] {
        QQuickItem* heading = test::findNamed(page->property("headerItem").value<QQuickItem*>(), "collectionHeading");
        if (heading == nullptr) return false;
        const qreal by = heading->mapToScene({0, 0}).y() - 120;
        if (by == 0) return true;
        page->setProperty("contentY", page->property("contentY").toReal() + by);
        test::runUntil([] { return false; }, std::chrono::milliseconds(300));
        return true;
    };
    const QStringList sections{"Recently Used", "Saved", "Downloaded", "Saved"};
    std::vector<double> frames;
    std::vector<double> mainThread;
    // Where the frame's time went: the click handled, the window's update request, the
    // polish (from the request to the synchronisation), the click to the synchronisation,
    // the synchronisation and rendering, the swap.
    std::vector<double> handled, toRequest, polish, toSync, syncAndRender, swap;
    int turn = 0;
    // The point to click for the next turn: its chip, or the empty space beside the chips.
    const auto nextPoint = [&]() -> std::optional<QPoint> {
        if (!scrollToChips()) return std::nullopt;
        QQuickItem* header = page->property("headerItem").value<QQuickItem*>();
        QQuickItem* chip = test::findNamed(header, "chip-" + sections[turn++ % sections.size()]);
        if (chip == nullptr || chip->mapToScene({0, chip->height()}).y() > harness.window().height())
            return std::nullopt;
        return onChips ? chip->mapToScene({chip->width() / 2, chip->height() / 2}).toPoint()
                       : QPoint(700, chip->mapToScene({0, 0}).toPoint().y());
    };
    // The first round of clicks meets each section for the first time (QML compiles its
    // bindings, the empty state and its texts are made): measured apart, as the first
    // clicks of a session.
    std::vector<double> firstClicks;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const std::optional<QPoint> at = nextPoint();
        if (!at) return state.SkipWithError("no chip in the window");
        firstClicks.push_back(bench::clickToFrame(harness.window(), *at));
        test::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    state.counters["first_clicks_max_ms"] = *std::max_element(firstClicks.begin(), firstClicks.end());
    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        const std::optional<QPoint> at = nextPoint();
        if (!at) return state.SkipWithError("no chip in the window");
        double cpu = 0;
        bench::FramePhases phases;
        frames.push_back(bench::clickToFrame(harness.window(), *at, &cpu, &phases));
        handled.push_back(phases.handled);
        toRequest.push_back(phases.updateRequest);
        polish.push_back(phases.syncStarted - phases.updateRequest);
        toSync.push_back(phases.syncStarted);
        syncAndRender.push_back(phases.rendered - phases.syncStarted);
        swap.push_back(frames.back() - phases.rendered);
        mainThread.push_back(cpu);
        test::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    state.counters["frame_median_ms"] = bench::percentile(frames, 0.5);
    state.counters["frame_p95_ms"] = bench::percentile(frames, 0.95);
    state.counters["main_cpu_median_ms"] = bench::percentile(mainThread, 0.5);
    state.counters["main_cpu_p95_ms"] = bench::percentile(mainThread, 0.95);
    state.counters["handled_median_ms"] = bench::percentile(handled, 0.5);
    state.counters["handled_p95_ms"] = bench::percentile(handled, 0.95);
    state.counters["update_request_median_ms"] = bench::percentile(toRequest, 0.5);
    state.counters["update_request_p95_ms"] = bench::percentile(toRequest, 0.95);
    state.counters["polish_median_ms"] = bench::percentile(polish, 0.5);
    state.counters["polish_p95_ms"] = bench::percentile(polish, 0.95);
    state.counters["to_sync_median_ms"] = bench::percentile(toSync, 0.5);
    state.counters["to_sync_p95_ms"] = bench::percentile(toSync, 0.95);
    state.counters["sync_render_median_ms"] = bench::percentile(syncAndRender, 0.5);
    state.counters["swap_median_ms"] = bench::percentile(swap, 0.5);
    if (!onChips) return;
    bench::reportSpan(state, PerformanceSpan::catalogFilter);
    // The goal: at most one frame (16 ms) beyond the filter.
    if (const auto filter = PerformanceRecorder::shared().statistics(PerformanceSpan::catalogFilter))
        state.counters["beyond_filter_p95_ms"] = bench::percentile(frames, 0.95) - filter->p95Seconds * 1000;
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
