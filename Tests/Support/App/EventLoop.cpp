// Event-loop helpers of the application's tests.
#include "Support/App/EventLoop.hpp"

#include <QElapsedTimer>
#include <QTimer>

namespace vividra::test {

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Conditions set by other threads post no event: a short timer wakes the loop to look
    // again, so the wait sleeps between looks instead of spinning.
    QTimer wake;
    wake.start(5);
    while (!condition()) {
        if (elapsed.elapsed() > deadline.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runOneTurn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace vividra::test
