#pragma once
// The time from a click in a window to the next frame it shows, for the benchmarks that
// measure how soon a page answers a click; on request also the main thread's CPU time
// over the same span, which a loaded machine stretches far less than the wall clock.

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <ctime>

#include "Support/App/EventLoop.hpp"

namespace vividra::bench {

// The calling thread's CPU time in milliseconds.
inline double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Clicks the point `at` of the window, then waits for the next frame: milliseconds. With
// `mainThread`, the main thread's CPU milliseconds until then go there.
inline double clickToFrame(QQuickWindow& window, QPoint at, double* mainThread = nullptr) {
    QElapsedTimer clock;
    std::atomic<double> swapped{-1};
    // The swap is signalled on the render thread: the time is taken there.
    const auto stamp = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        double expected = -1;
        swapped.compare_exchange_strong(expected, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }, Qt::DirectConnection);
    const double cpu = threadMilliseconds();
    clock.start();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at);
    window.requestUpdate();
    test::runUntil([&] { return swapped.load() >= 0; });
    if (mainThread != nullptr) *mainThread = threadMilliseconds() - cpu;
    QObject::disconnect(stamp);
    return swapped.load();
}

}  // namespace vividra::bench
