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

// Where the span from a click to its next frame went, in milliseconds from the click: the
// scene's synchronisation started (the click handled, the items polished), the frame
// rendered (its swap follows).
struct FramePhases {
    double syncStarted = -1;
    double rendered = -1;
};

// Clicks the point `at` of the window, then waits for the next frame: milliseconds. With
// `mainThread`, the main thread's CPU milliseconds until then go there; with `phases`,
// where the time went.
inline double clickToFrame(QQuickWindow& window, QPoint at, double* mainThread = nullptr,
                           FramePhases* phases = nullptr) {
    QElapsedTimer clock;
    const auto now = [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; };
    std::atomic<double> swapped{-1};
    FramePhases seen;
    // The frame's signals come on the render thread: the times are taken there, the first
    // of each only.
    const auto first = [&](double& slot) {
        return [&slot, &now] {
            if (slot < 0) slot = now();
        };
    };
    const QMetaObject::Connection stamps[] = {
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            double expected = -1;
            swapped.compare_exchange_strong(expected, now());
        }, Qt::DirectConnection),
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, first(seen.syncStarted),
                         Qt::DirectConnection),
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, first(seen.rendered),
                         Qt::DirectConnection),
    };
    const double cpu = threadMilliseconds();
    clock.start();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at);
    window.requestUpdate();
    test::runUntil([&] { return swapped.load() >= 0; });
    if (mainThread != nullptr) *mainThread = threadMilliseconds() - cpu;
    for (const auto& stamp : stamps) QObject::disconnect(stamp);
    if (phases != nullptr) *phases = seen;
    return swapped.load();
}

}  // namespace vividra::bench
