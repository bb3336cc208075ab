// A flick through a card grid of 10,000 generated wallpapers from top to bottom on a
// private X display, every poster a local file (cached on disk): the frame interval
// between `frameSwapped` signals (median and p95 against the 16.7 ms goal) and the peak of
// live cards. The same flick over plain rows of rectangles is the machine's floor.
//
//   build/release/Tests/Benchmarks/WallpaperGridBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "DesktopBenchmarkSupport.hpp"
#include "Percentile.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

namespace vividra {
namespace {

test::TempDir* folder = nullptr;
constexpr int catalogueSize = 10'000;
// How far each frame moves the page: half a screen.
constexpr double stepPerFrame = 450;

int liveCards(QQuickItem* item) {
    int count = item->objectName() == "wallpaperCard" ? 1 : 0;
    for (QQuickItem* child : item->childItems()) count += liveCards(child);
    return count;
}

// Ten thousand wallpapers, each with its own poster file (hard links of one picture).
void prepare(test::ViewHarness& harness) {
    std::vector<Json> records;
    records.reserve(catalogueSize);
    const auto posters = harness.fixture.resources.path() / "Posters";
    std::filesystem::create_directories(posters);
    QImage image(640, 360, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 640, 360);
        gradient.setColorAt(0, QColor(200, 90, 120));
        gradient.setColorAt(1, QColor(40, 90, 60));
        painter.fillRect(image.rect(), gradient);
    }
    const auto first = posters / "1.jpg";
    image.save(QString::fromStdString(first.string()), "JPG", 85);
    for (int key = 1; key <= catalogueSize; ++key) {
        records.push_back(test::wallpaperRecord(key, "Wallpaper " + std::to_string(key), 1 + key % 5, "2024-01-01", key));
        if (key > 1) std::filesystem::create_hard_link(first, posters / (std::to_string(key) + ".jpg"));
    }
    harness.fixture.setCatalog(records);
}

void flick(benchmark::State& state, const QByteArray& view) {
    test::ViewHarness harness({1600, 900});
    prepare(harness);
    QQuickItem* root = harness.loadText(view);
    if (root == nullptr) return state.SkipWithError("the view did not load");
    QQuickItem* grid = harness.item("grid");
    QQuickItem* content = grid->property("contentItem").value<QQuickItem*>();
    std::vector<double> intervals;
    int peak = 0;
    for (auto _ : state) {
        grid->setProperty("contentY", 0);
        test::runOneTurn();
        QElapsedTimer clock;
        std::atomic<double> swapped{0};
        double last = -1;
        bool done = false;
        int frames = 0;
        // The swap is signalled on the render thread; the time is taken there, the page
        // moves on the main thread.
        const auto stamp = QObject::connect(&harness.window(), &QQuickWindow::frameSwapped, &harness.window(), [&] {
            swapped.store(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }, Qt::DirectConnection);
        const auto connection = QObject::connect(&harness.window(), &QQuickWindow::frameSwapped, grid, [&] {
            const double now = swapped.load();
            if (last >= 0) intervals.push_back(now - last);
            last = now;
            if (++frames % 8 == 0) peak = std::max(peak, liveCards(content));
            const double end = grid->property("contentHeight").toDouble() - grid->height();
            const double next = std::min(grid->property("contentY").toDouble() + stepPerFrame, end);
            if (grid->property("contentY").toDouble() >= end) done = true;
            else grid->setProperty("contentY", next);
        });
        clock.start();
        harness.window().requestUpdate();
        test::runUntil([&] { return done; }, std::chrono::seconds(600));
        QObject::disconnect(connection);
        QObject::disconnect(stamp);
        peak = std::max(peak, liveCards(content));
    }
    state.counters["frames"] = static_cast<double>(intervals.size());
    state.counters["interval_median_ms"] = bench::percentile(intervals, 0.5);
    state.counters["interval_p95_ms"] = bench::percentile(intervals, 0.95);
    state.counters["goal_ms"] = 16.7;
    state.counters["peak_live_cards"] = peak;
}

void BM_FlickWallpaperGrid(benchmark::State& state) {
    flick(state, R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            WallpaperGrid { objectName: "grid"; anchors.fill: parent; sidePadding: 42; items: Lists.results }
        })");
}

// The floor: the same rows of the same size, each four plain rectangles.
void BM_FlickPlainRows(benchmark::State& state) {
    flick(state, R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            ListView {
                objectName: "grid"; anchors.fill: parent; spacing: 20; reuseItems: true
                model: CardRows { source: Lists.results; columns: 4 }
                delegate: Row {
                    x: 42; spacing: 24
                    Repeater { model: 4; Rectangle { width: 361; height: 203; radius: 24; color: "#8a6070" } }
                }
            }
        })");
}

BENCHMARK(BM_FlickWallpaperGrid)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FlickPlainRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
