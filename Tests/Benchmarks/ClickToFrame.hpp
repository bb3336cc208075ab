#pragma once
// The time from a click in a window to the next frame it shows, for the benchmarks that
// measure how soon a page answers a click.

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QQuickWindow>
#include <QTest>

#include <atomic>

#include "Support/App/EventLoop.hpp"

namespace vividra::bench {

// Clicks the point `at` of the window, then waits for the next frame: milliseconds.
inline double clickToFrame(QQuickWindow& window, QPoint at) {
    QElapsedTimer clock;
    std::atomic<double> swapped{-1};
    // The swap is signalled on the render thread: the time is taken there.
    const auto stamp = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        double expected = -1;
        swapped.compare_exchange_strong(expected, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }, Qt::DirectConnection);
    clock.start();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at);
    window.requestUpdate();
    test::runUntil([&] { return swapped.load() >= 0; });
    QObject::disconnect(stamp);
    return swapped.load();
}

}  // namespace vividra::bench
