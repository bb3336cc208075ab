// A drag of the Playback card's volume slider in the settings window's content, in a
// window on a private X display, with 10,000 favourites and 100 playlists of 50 ids saved
// over a 10,000-wallpaper catalogue: each movement stores the volume (one state, one
// save). Per movement: the time to handle the move event (the write, the save and the
// views' refresh, all on the main thread) and from the move to the next `frameSwapped`
// (median, p95; the goal is one 16 ms frame). The references from the same run: the same
// drag over a fresh state, and a move of the pointer over the card without a drag, which
// writes nothing.
//
//   build/release/Tests/Benchmarks/SettingsSliderBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cmath>
#include <vector>

#include "DesktopBenchmarkSupport.hpp"
#include "Percentile.hpp"
#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Skyloom/Views/ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {
namespace {

test::TempDir* folder = nullptr;
constexpr int catalogueSize = 10'000;

PersistentState largeState() {
    PersistentState state;
    state.hasSeenWelcome = true;
    for (int key = 1; key <= catalogueSize; ++key) state.recordFavorite(std::to_string(key));
    for (int index = 0; index < 100; ++index) {
        std::vector<std::string> ids;
        for (int item = 0; item < 50; ++item) ids.push_back(std::to_string(1 + (index * 50 + item) % catalogueSize));
        state.playlists.emplace_back(uuid::random(), "Playlist " + std::to_string(index), ids, 60.0, false);
    }
    return state;
}

// Moves the pointer to `at` (the button held or not): the time to handle the move and
// the time to the first frame after it, in milliseconds. A frame swapped while the move
// was handled (scheduled before it) does not count.
std::pair<double, double> moveToFrame(QQuickWindow& window, QPoint at) {
    QElapsedTimer clock;
    std::atomic<double> swapped{-1};
    clock.start();
    QTest::mouseMove(&window, at);
    const double handled = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // The swap is signalled on the render thread: the time is taken there.
    const auto stamp = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        double expected = -1;
        swapped.compare_exchange_strong(expected, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }, Qt::DirectConnection);
    window.requestUpdate();
    test::runUntil([&] { return swapped.load() >= 0; });
    QObject::disconnect(stamp);
    return {handled, swapped.load()};
}

void drag(benchmark::State& state, bool large, bool pressed) {
    test::ViewHarness harness({440, 620});
    harness.fixture.setCatalog(test::generatedCatalog(catalogueSize));
    StateRepository(harness.fixture.data.path()).save(large ? largeState() : PersistentState{});
    AppModel& model = harness.model();
    test::SettingsContent content(harness);
    QQuickItem* slider = content.reveal("wallpaperVolume");
    if (slider == nullptr) return state.SkipWithError("no slider");
    test::runUntil([] { return false; }, std::chrono::milliseconds(300));

    // Back and forth over the track, one pixel a movement.
    const QPoint start = slider->mapToScene(QPointF(4, slider->height() / 2)).toPoint();
    const int span = static_cast<int>(slider->width()) - 8;
    if (pressed) QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, start);
    QSignalSpy saves(&model, &AppModel::persistentStateChanged);
    std::vector<double> handled, frames;
    int step = 0;
    for (auto _ : state) {
        ++step;
        const int offset = std::abs((step % (2 * span)) - span);
        const QPoint at = pressed ? start + QPoint(span - offset, 0) : start + QPoint(span - offset, -40);
        const auto [handling, frame] = moveToFrame(harness.window(), at);
        handled.push_back(handling);
        frames.push_back(frame);
    }
    if (pressed) QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, start);
    state.counters["handle_median_ms"] = bench::percentile(handled, 0.5);
    state.counters["handle_p95_ms"] = bench::percentile(handled, 0.95);
    state.counters["frame_median_ms"] = bench::percentile(frames, 0.5);
    state.counters["frame_p95_ms"] = bench::percentile(frames, 0.95);
    state.counters["saves_per_move"] = static_cast<double>(saves.count()) / static_cast<double>(handled.size());
}

void BM_VolumeDrag(benchmark::State& state) { drag(state, true, true); }
void BM_VolumeDragFreshState(benchmark::State& state) { drag(state, false, true); }
void BM_PointerMoveWithoutDrag(benchmark::State& state) { drag(state, true, false); }

BENCHMARK(BM_VolumeDrag)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeDragFreshState)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointerMoveWithoutDrag)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
