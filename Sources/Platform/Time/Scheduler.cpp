/*
 * Keeps work in a map ordered by due time and then a sequence number, so the front entry is always
 * the next to run. ThreadScheduler's thread waits on a condition variable until the front falls
 * due, a new schedule call arrives or stop is requested; ManualScheduler runs the same kind of
 * queue from advance, on the caller's thread.
 */
#include "Platform/Time/Scheduler.hpp"

#include <algorithm>

namespace vividra::platform {

namespace {

// Drops cancelled work from the front of a queue, where a burst of rescheduling leaves it.
template <typename Queue>
void dropCancelledFront(Queue& queue) {
    while (!queue.empty() && queue.begin()->second.handle->isCancelled()) queue.erase(queue.begin());
}

// The longest single wait of the thread before it reads the continuous clock again.
constexpr std::chrono::seconds longestWait{1};

}  // namespace

// The jthread passes its stop token to run; its destructor requests stop and joins, and the stop
// request also ends a wait.
ThreadScheduler::ThreadScheduler() : thread_([this](const std::stop_token& stop) { run(stop); }) {}

ThreadScheduler::~ThreadScheduler() = default;  // the thread stops and is joined first

std::shared_ptr<ScheduledWork> ThreadScheduler::schedule(std::chrono::nanoseconds delay, Work work) {
    auto handle = std::make_shared<ScheduledWork>();
    {
        const std::scoped_lock lock(mutex_);
        dropCancelledFront(queue_);
        // A negative delay counts as zero; the sequence number breaks ties, so two pieces due at
        // the same time run in the order scheduled.
        queue_.emplace(Due{ContinuousClock::now() + std::max(delay, std::chrono::nanoseconds{0}), scheduled_++},
                       Item{std::move(work), handle});
        // changed_ makes a waiting thread look at the front again, since the new work may be due
        // sooner.
        changed_ = true;
    }
    wake_.notify_one();
    return handle;
}

void ThreadScheduler::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        dropCancelledFront(queue_);
        if (queue_.empty()) {
            wake_.wait(lock, stop, [&] { return changed_; });
            changed_ = false;
            continue;
        }
        const auto now = ContinuousClock::now();
        const auto due = queue_.begin()->first.first;
        if (due > now) {
            const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now);
            // Capped at one second: a due time ten seconds ahead is approached in waits of one
            // second, each followed by a fresh clock read.
            wake_.wait_for(lock, stop, std::min<std::chrono::nanoseconds>(remaining, longestWait),
                           [&] { return changed_; });
            changed_ = false;
            continue;
        }
        Item item = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        // The lock is released while work runs, so the work can schedule more without deadlock.
        lock.unlock();
        item.work();
        item = {};  // the work's captures go before the lock is taken again
        lock.lock();
    }
}

std::shared_ptr<ScheduledWork> ManualScheduler::schedule(std::chrono::nanoseconds delay, Work work) {
    auto handle = std::make_shared<ScheduledWork>();
    const std::scoped_lock lock(mutex_);
    dropCancelledFront(queue_);
    queue_.emplace(Due{now_ + std::max(delay, std::chrono::nanoseconds{0}), scheduled_++},
                   Item{std::move(work), handle});
    return handle;
}

void ManualScheduler::advance(std::chrono::nanoseconds elapsed) {
    std::unique_lock lock(mutex_);
    const auto target = now_ + elapsed;
    while (true) {
        dropCancelledFront(queue_);
        if (queue_.empty() || queue_.begin()->first.first > target) break;
        // Time stands at each item's due time while it runs, so work it schedules counts from
        // there: advancing 10 s from 0, work due at 3 s that schedules 4 s later runs at 7 s
        // within the same call.
        now_ = std::max(now_, queue_.begin()->first.first);
        Item item = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        lock.unlock();
        item.work();
        item = {};
        lock.lock();
    }
    now_ = target;
}

std::chrono::nanoseconds ManualScheduler::now() const {
    const std::scoped_lock lock(mutex_);
    return now_;
}

std::size_t ManualScheduler::pending() const {
    const std::scoped_lock lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(queue_, [](const auto& entry) { return !entry.second.handle->isCancelled(); }));
}

}  // namespace vividra::platform
