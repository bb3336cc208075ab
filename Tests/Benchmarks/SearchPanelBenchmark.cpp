// Typing a four-word query into the search panel's real field over 10,000 generated
// wallpapers, key by key, on a private X display: the model's "search.query" span (median
// and p95 against its 16 ms budget) and the time from each key press to the next
// `frameSwapped` of the window (median and p95). The same keys into a bare text field
// that searches nothing are the machine's floor for a key to reach the screen.
//
//   build/release/Tests/Benchmarks/SearchPanelBenchmark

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
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

namespace vividra {
namespace {

test::TempDir* folder = nullptr;
constexpr std::string_view query = "misty forest sunset rain";

// Types the query into the focused field of the loaded view, from an empty text, once per
// round; `clear` empties the text between rounds.
void typeQuery(benchmark::State& state, test::ViewHarness& harness, const std::function<void()>& clear) {
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> swapped{-1};
    // The swap is signalled on the render thread: the time is taken there.
    const auto stamp = QObject::connect(&harness.window(), &QQuickWindow::frameSwapped, &harness.window(), [&] {
        swapped.store(clock.nsecsElapsed());
    }, Qt::DirectConnection);
    std::vector<double> latencies;
    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        clear();
        test::runUntil([] { return false; }, std::chrono::milliseconds(100));
        for (const char character : query) {
            swapped.store(-1);
            const qint64 pressed = clock.nsecsElapsed();
            QTest::keyClick(&harness.window(), character);
            if (!test::runUntil([&] { return swapped.load() >= 0; }, std::chrono::seconds(10))) {
                state.SkipWithError("no frame after a key");
                break;
            }
            latencies.push_back(static_cast<double>(swapped.load() - pressed) / 1e6);
        }
    }
    QObject::disconnect(stamp);
    state.counters["keys"] = static_cast<double>(latencies.size());
    state.counters["key_to_frame_median_ms"] = bench::percentile(latencies, 0.5);
    state.counters["key_to_frame_p95_ms"] = bench::percentile(latencies, 0.95);
}

test::ViewHarness* makeHarness() {
    auto* harness = new test::ViewHarness({1280, 800});
    harness->fixture.resources.write("catalog.json", bench::generatedCatalogue(10'000));
    return harness;
}

void BM_TypeIntoSearchPanel(benchmark::State& state) {
    std::unique_ptr<test::ViewHarness> harness(makeHarness());
    harness->model().setSearchVisible(true);
    if (harness->load("Shell/SearchOverlay.qml") == nullptr) return state.SkipWithError("the panel did not load");
    QQuickItem* field = harness->item("searchField");
    test::runUntil([&] { return field->hasActiveFocus(); });
    typeQuery(state, *harness, [&] { harness->model().setSearchText(""); });
    bench::reportSpan(state, PerformanceSpan::searchQuery);
    // One search per key and one per clearing between rounds: no key searches twice.
    if (const auto statistics = PerformanceRecorder::shared().statistics(PerformanceSpan::searchQuery))
        state.counters["searches"] = static_cast<double>(statistics->count);
    state.counters["results"] = static_cast<double>(harness->model().searchResults().size());
}

// The floor: a text field of the same font that searches nothing.
void BM_TypeIntoBareField(benchmark::State& state) {
    std::unique_ptr<test::ViewHarness> harness(makeHarness());
    QQuickItem* root = harness->loadText(R"(
        import QtQuick
        import QtQuick.Controls
        import Skyloom
        Rectangle {
            color: Design.background
            TextField { objectName: "field"; x: 400; y: 137; width: 400; height: 28; font.pixelSize: 22
                        background: null; focus: true }
        })");
    if (root == nullptr) return state.SkipWithError("the field did not load");
    QQuickItem* field = harness->item("field");
    field->forceActiveFocus();
    typeQuery(state, *harness, [&] { field->setProperty("text", ""); });
}

BENCHMARK(BM_TypeIntoSearchPanel)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypeIntoBareField)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
