#include "Skyloom/Concurrency/ProcessWait.hpp"

#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra::tasks {

QCoro::Task<bool> waitForExit(platform::ChildProcess& process, double limit, const platform::Clock& clock,
                              platform::Scheduler& scheduler, std::chrono::nanoseconds interval,
                              std::stop_token stop) {
    // The monotonic clock: a wall clock set back would stretch the limit without end.
    const double deadline = clock.monotonic() + limit;
    while (process.isRunning()) {
        if (clock.monotonic() > deadline) co_return false;
        co_await tasks::sleep(scheduler, interval, stop);
    }
    co_return true;
}

}  // namespace vividra::tasks
