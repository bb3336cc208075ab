// The worker pool and the main-thread hand-off of the application's tasks.
#include "Skyloom/Concurrency/Tasks.hpp"

#include <QThreadPool>

namespace vividra::tasks {

QThreadPool& workerPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();  // lives until the process ends
        created->setMaxThreadCount(64);
        // Idle pool threads end after 30 seconds; the value is in milliseconds.
        created->setExpiryTimeout(30'000);
        return created;
    }();
    return *pool;
}

void postToMainThread(std::function<void()> work) {
    // A queued invocation runs `work` at a later turn of the application object's event loop, even
    // when called from the main thread itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

namespace detail {

void startOnWorker(std::function<void()> job) {
    workerPool().start(std::move(job));
}

}  // namespace detail

QCoro::Task<void> sleep(platform::Scheduler& scheduler, std::chrono::nanoseconds delay,
                        std::stop_token token) {
    // An already stopped token throws here, before anything is scheduled.
    platform::checkCancellation(token);
    auto outcome = std::make_shared<detail::Outcome<void>>();
    auto work = scheduler.schedule(delay, [outcome] { outcome->succeed({}); });
    try {
        co_await detail::Outcome<void>::Awaiter(outcome, token);
    } catch (...) {
        // On a stop or any other exception, the pending callback is cancelled so that it never
        // fires later, then the exception goes on.
        work->cancel();
        throw;
    }
}

QCoro::Task<void> pause(platform::Scheduler& scheduler, std::chrono::nanoseconds delay, std::stop_token token) {
    try {
        // Only platform::Cancelled is swallowed; other failures of `sleep` still propagate.
        co_await sleep(scheduler, delay, std::move(token));
    } catch (const platform::Cancelled&) {
    }
}

}  // namespace vividra::tasks
