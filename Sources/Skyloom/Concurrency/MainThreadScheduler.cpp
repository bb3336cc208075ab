// Main-thread timers: each scheduled piece of work is one precise single-shot QTimer.
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace vividra::tasks {

MainThreadScheduler::MainThreadScheduler() = default;
MainThreadScheduler::~MainThreadScheduler() = default;

std::shared_ptr<platform::ScheduledWork> MainThreadScheduler::schedule(std::chrono::nanoseconds delay,
                                                                       Work work) {
    auto handle = std::make_shared<platform::ScheduledWork>();
    // The due time counts from this call, also when the timer is armed later on the main thread.
    const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds{});
    auto arm = [this, handle, due, work = std::move(work)]() mutable {
        if (handle->isCancelled()) return;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(due - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
        QTimer::singleShot(remaining, Qt::PreciseTimer, &context_, [handle, work = std::move(work)] {
            if (!handle->isCancelled()) work();
        });
    };
    if (QThread::currentThread() == context_.thread()) {
        arm();
    } else {
        QMetaObject::invokeMethod(&context_, std::move(arm), Qt::QueuedConnection);
    }
    return handle;
}

MainThreadScheduler& MainThreadScheduler::shared() {
    static MainThreadScheduler* scheduler = new MainThreadScheduler();  // lives until exit
    return *scheduler;
}

}  // namespace vividra::tasks
