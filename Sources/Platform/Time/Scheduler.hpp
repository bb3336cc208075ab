#pragma once
// Work that runs later, on a thread of the scheduler's own. The core library has no
// event loop: its delayed writes and the hand-offs that must not block their caller go
// through a scheduler. The fake runs due work only when a test moves its time on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "Platform/Time/ContinuousClock.hpp"

namespace vividra::platform {

// The handle of one piece of scheduled work.
class ScheduledWork {
public:
    // Keeps the work from starting; work already running is not interrupted.
    // Any thread, any time, any number of times.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

class Scheduler {
public:
    // Must not throw.
    using Work = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs `work` once, `delay` from now, unless it is cancelled first. Work runs one
    // piece at a time, in order of due time, equal times in the order scheduled.
    // Any thread, work included.
    virtual std::shared_ptr<ScheduledWork> schedule(std::chrono::nanoseconds delay, Work work) = 0;
};

// Runs work on one thread of its own. Due times are on the continuous clock, so time
// spent asleep counts; a wait that spans a suspend ends at most a second after its due
// time (the thread re-reads the clock at least once a second while work is waiting).
class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler();
    // Work still waiting is dropped; work that is running finishes first. Must not be
    // destroyed from its own work.
    ~ThreadScheduler() override;
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    std::shared_ptr<ScheduledWork> schedule(std::chrono::nanoseconds delay, Work work) override;

private:
    using Due = std::pair<ContinuousClock::time_point, std::uint64_t>;
    struct Item {
        Work work;
        std::shared_ptr<ScheduledWork> handle;
    };

    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<Due, Item> queue_;
    std::uint64_t scheduled_ = 0;
    bool changed_ = false;
    std::jthread thread_;  // last: starts after the fields it reads
};

// A scheduler whose time moves only through `advance`, which runs the work that falls
// due on the calling thread. Safe to schedule into from any thread.
class ManualScheduler final : public Scheduler {
public:
    std::shared_ptr<ScheduledWork> schedule(std::chrono::nanoseconds delay, Work work) override;

    // Moves time forward by `elapsed`, running each piece of work that falls due on the
    // way at its due time, in due order; work scheduled meanwhile runs too when it falls
    // due within the step.
    void advance(std::chrono::nanoseconds elapsed);
    // The time moved so far.
    std::chrono::nanoseconds now() const;
    // The pieces of work waiting that are not cancelled.
    std::size_t pending() const;

private:
    using Due = std::pair<std::chrono::nanoseconds, std::uint64_t>;
    struct Item {
        Work work;
        std::shared_ptr<ScheduledWork> handle;
    };

    mutable std::mutex mutex_;
    std::map<Due, Item> queue_;
    std::chrono::nanoseconds now_{0};
    std::uint64_t scheduled_ = 0;
};

}  // namespace vividra::platform
