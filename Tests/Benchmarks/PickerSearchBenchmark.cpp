// Typing a four-word query key by key into the real wallpaper picker over 10,000 generated
// wallpapers, on a private X display, with the pause after every key (the model's manual
// scheduler moved by 120 ms), so that every prefix is filtered: the "catalog.filter" span
// with the detail "picker" (median and p95 against its 16 ms budget), the time from each
// key press to the frame that shows its results, and the most cards alive at once beside
// the cards one screen of rows holds. The same in the playlist editor holding a 500-id draft,
// with the time one result's click takes to change the draft and refresh the marks and the
// strip.
//
//   build/release/Tests/Benchmarks/PickerSearchBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <string_view>
#include <vector>

#include "DesktopBenchmarkSupport.hpp"
#include "ModelBenchmarkFixture.hpp"
#include "Percentile.hpp"
#include "Skyloom/Views/Playlists/SheetSearch.hpp"
#include "Skyloom/Views/SheetHost.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

namespace vividra {
namespace {

test::TempDir* folder = nullptr;
constexpr std::string_view query = "misty forest sunset rain";

int liveCards(QQuickItem* item) {
    int count = item->objectName() == "wallpaperCard" ? 1 : 0;
    for (QQuickItem* child : item->childItems()) count += liveCards(child);
    return count;
}

void BM_TypeIntoPicker(benchmark::State& state) {
    test::ViewHarness harness({1280, 800});
    harness.fixture.resources.write("catalog.json", bench::generatedCatalogue(10'000));
    if (harness.loadText(test::pickerHost()) == nullptr) return state.SkipWithError("the picker did not load");
    harness.model().pickSchedule(std::string("Night"));
    test::runUntil([&] { return test::findItem(harness.window(), "pickerSearch") != nullptr; });
    QQuickItem* field = test::findItem(harness.window(), "pickerSearch");
    QQuickItem* grid = test::findItem(harness.window(), "pickerGrid");
    harness.click(field);

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> swapped{-1};
    const auto stamp = QObject::connect(&harness.window(), &QQuickWindow::frameSwapped, &harness.window(), [&] {
        swapped.store(clock.nsecsElapsed());
    }, Qt::DirectConnection);
    std::vector<double> latencies;
    int mostCards = 0;
    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        harness.key(Qt::Key_A, Qt::ControlModifier);
        harness.key(Qt::Key_Backspace);
        test::runUntil([] { return false; }, std::chrono::milliseconds(100));
        for (const char character : query) {
            QTest::keyClick(&harness.window(), character);
            swapped.store(-1);
            const qint64 pressed = clock.nsecsElapsed();
            harness.fixture.scheduler.advance(SheetSearch::pause);
            if (!test::runUntil([&] { return swapped.load() >= 0; }, std::chrono::seconds(10))) {
                state.SkipWithError("no frame after a key");
                break;
            }
            latencies.push_back(static_cast<double>(swapped.load() - pressed) / 1e6);
            mostCards = std::max(mostCards, liveCards(grid));
        }
    }
    QObject::disconnect(stamp);
    std::vector<double> filters;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == "picker") filters.push_back(sample.seconds * 1000);
    }
    state.counters["filters"] = static_cast<double>(filters.size());
    state.counters["filter_median_ms"] = bench::percentile(filters, 0.5);
    state.counters["filter_p95_ms"] = bench::percentile(filters, 0.95);
    state.counters["budget_ms"] = budgetSeconds(PerformanceSpan::catalogFilter).value_or(0) * 1000;
    state.counters["key_to_frame_median_ms"] = bench::percentile(latencies, 0.5);
    state.counters["key_to_frame_p95_ms"] = bench::percentile(latencies, 0.95);
    state.counters["most_live_cards"] = mostCards;
    // Rows of 210-wide columns, 16 apart, that one height of the grid shows.
    const double rowHeight = grid->property("columnWidth").toDouble() * 9 / 16 + 16;
    state.counters["cards_per_screen"] =
        grid->property("columns").toInt() * std::ceil(grid->height() / rowHeight + 1);
}

void BM_TypeIntoEditor(benchmark::State& state) {
    test::ViewHarness harness({1280, 800});
    harness.fixture.resources.write("catalog.json", bench::generatedCatalogue(10'000));
    if (harness.loadText(test::editorHost()) == nullptr) return state.SkipWithError("the editor did not load");
    std::vector<std::string> ids;
    for (int key = 1; key <= 500; ++key) ids.push_back(std::to_string(key * 7));
    harness.model().setEditingPlaylist(WallpaperPlaylist("6F1E0C6A-7A43-4B5B-9C55-0D3C2C7E9A01", "Big", ids, 300, false));
    test::runUntil([&] { return test::findItem(harness.window(), "editorSearch") != nullptr; });
    QQuickItem* field = test::findItem(harness.window(), "editorSearch");
    QObject* draft = nullptr;
    for (QObject* child : test::findItem(harness.window(), "playlistEditor")->children()) {
        if (child->inherits("vividra::PlaylistDraft")) draft = child;
    }
    harness.click(field);
    PerformanceRecorder::shared().reset();
    std::vector<double> toggles;
    QElapsedTimer clock;
    for (auto _ : state) {
        harness.key(Qt::Key_A, Qt::ControlModifier);
        harness.key(Qt::Key_Backspace);
        for (const char character : query) {
            QTest::keyClick(&harness.window(), character);
            harness.fixture.scheduler.advance(SheetSearch::pause);
            test::runOneTurn();
        }
        // A result's click, twice (out, then back in at the end).
        for (int i = 0; i < 2; ++i) {
            clock.start();
            QMetaObject::invokeMethod(draft, "toggle", Q_ARG(QString, QStringLiteral("7")));
            toggles.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::vector<double> filters;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == "picker") filters.push_back(sample.seconds * 1000);
    }
    state.counters["filters"] = static_cast<double>(filters.size());
    state.counters["filter_median_ms"] = bench::percentile(filters, 0.5);
    state.counters["filter_p95_ms"] = bench::percentile(filters, 0.95);
    state.counters["toggle_median_ms"] = bench::percentile(toggles, 0.5);
    state.counters["toggle_p95_ms"] = bench::percentile(toggles, 0.95);
}

BENCHMARK(BM_TypeIntoPicker)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypeIntoEditor)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
