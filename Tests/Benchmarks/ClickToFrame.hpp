#pragma once
// The time from a click in a window to the next frame it shows, for the benchmarks that
// measure how soon a page answers a click; on request also the main thread's CPU time
// over the same span, which a loaded machine stretches far less than the wall clock.

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <ctime>
#include <functional>

#include "Support/App/EventLoop.hpp"

namespace vividra::bench {

// The calling thread's CPU time in milliseconds.
inline double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Where the span from a click to its next frame went, in milliseconds from the click: the
// click handled (its release delivered and the events it left processed once; an update
// request due by then is among them), the window's update request delivered (once the
// event loop is free again, in the application's Qt environment; Qt's default holds it
// 5 ms after the first change that asked for a frame; the items' polish follows), the
// scene's synchronisation started (the items polished), the frame rendered (its swap
// follows).
struct FramePhases {
    double handled = -1;
    double updateRequest = -1;
    double syncStarted = -1;
    double rendered = -1;
};

// Clicks the point `at` of the window, then waits for the next frame: milliseconds from
// the release, which makes the click. The press comes first and its own frame is shown
// before the release, as a hand's press comes well before its release. With `mainThread`,
// the main thread's CPU milliseconds until then go there; with `phases`, where the time
// went.
inline double clickToFrame(QQuickWindow& window, QPoint at, double* mainThread = nullptr,
                           FramePhases* phases = nullptr) {
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at);
    test::runUntil([] { return false; }, std::chrono::milliseconds(50));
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
    // The update request, seen before the window handles it.
    struct UpdateRequests : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::UpdateRequest) seen();
            return false;
        }
    } requests;
    requests.seen = first(seen.updateRequest);
    window.installEventFilter(&requests);
    const double cpu = threadMilliseconds();
    clock.start();
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, at);
    seen.handled = now();
    window.requestUpdate();
    test::runUntil([&] { return swapped.load() >= 0; });
    if (mainThread != nullptr) *mainThread = threadMilliseconds() - cpu;
    for (const auto& stamp : stamps) QObject::disconnect(stamp);
    window.removeEventFilter(&requests);
    if (phases != nullptr) *phases = seen;
    return swapped.load();
}

}  // namespace vividra::bench
