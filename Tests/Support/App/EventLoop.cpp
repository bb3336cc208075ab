// Event-loop helpers of the application's tests.
#include "Support/App/EventLoop.hpp"

#include <QElapsedTimer>

namespace vividra::test {

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > deadline.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void runOneTurn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace vividra::test
