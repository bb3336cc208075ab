#pragma once
// The extension's serial queues (lifecycle, renderers, shuffle, main): work runs one piece
// at a time, in order, on a thread of the queue's own; delayed work and timers go through
// an injected scheduler, so tests move time with a ManualScheduler.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Time/Scheduler.hpp"

namespace vividra::extension {

// One piece of work that can be cancelled before it starts, as the teardown of a surface
// is: kept by its owner, submitted to a queue, cancelled from the queue or anywhere else.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> work) : work_(std::move(work)) {}
    static std::shared_ptr<WorkItem> make(std::function<void()> work) {
        return std::make_shared<WorkItem>(std::move(work));
    }

    // Keeps the work from starting; work already running is not interrupted.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    // Runs the work unless it was cancelled.
    void perform() {
        if (!isCancelled()) work_();
    }

private:
    std::function<void()> work_;
    std::atomic<bool> cancelled_{false};
};

// A repeating timer on a queue; it fires until cancelled or until its queue goes.
class RepeatingTimer {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    std::chrono::nanoseconds interval() const { return interval_; }
    // How late a firing may come so that wake-ups can be coalesced. The platform's
    // scheduler fires on time, which is always within it.
    std::chrono::nanoseconds leeway() const { return leeway_; }

private:
    friend class SerialQueue;
    RepeatingTimer(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway)
        : interval_(interval), leeway_(leeway) {}

    std::chrono::nanoseconds interval_;
    std::chrono::nanoseconds leeway_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> firingQueued_{false};
};

class SerialQueue {
public:
    using Work = std::function<void()>;

    // Waiting on a queue from its own work would wait for ever: `sync` refuses it.
    class SyncOnOwnQueue : public std::logic_error {
    public:
        explicit SyncOnOwnQueue(const std::string& label)
            : std::logic_error("sync called on its own queue \"" + label + "\"") {}
    };

    // `scheduler` must outlive the queue's delayed work; the process-wide one by default.
    explicit SerialQueue(std::string label, platform::Scheduler& scheduler = defaultScheduler());
    // Work already queued still runs (the thread finishes it first); delayed work and
    // timers that fall due later are dropped. May be called from the queue's own work.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return state_->label; }

    // Queues `work` and returns at once. Work must not throw; an exception that escapes
    // it is written to the platform log with the queue's label and dropped.
    void async(Work work);
    void async(std::shared_ptr<WorkItem> item);

    // Runs `work` on the queue after the work queued before it and returns its result
    // (or rethrows its exception). Throws SyncOnOwnQueue when called from the queue itself.
    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        using Result = std::invoke_result_t<F&>;
        if (isCurrent()) throw SyncOnOwnQueue(label());
        std::packaged_task<Result()> task(std::forward<F>(work));
        auto result = task.get_future();
        enqueue([&task] { task(); });
        return result.get();
    }

    // Queues `work` once `delay` has passed on the scheduler. The returned item cancels it.
    std::shared_ptr<WorkItem> asyncAfter(std::chrono::nanoseconds delay, Work work);
    void asyncAfter(std::chrono::nanoseconds delay, std::shared_ptr<WorkItem> item);

    // A timer whose `handler` runs on this queue first after `start`, then every
    // `interval`. A firing that falls due while the previous one still waits on the queue
    // is merged into it.
    std::shared_ptr<RepeatingTimer> repeating(std::chrono::nanoseconds start, std::chrono::nanoseconds interval,
                                              std::chrono::nanoseconds leeway, Work handler);

    // Whether the calling thread is running this queue's work.
    bool isCurrent() const;
    // The label of the queue whose work the calling thread runs; empty on other threads.
    static std::string currentLabel();

    // The process-wide scheduler (a platform::ThreadScheduler) unless replaced; tests
    // replace it before the extension's shared queues are made.
    static platform::Scheduler& defaultScheduler();
    static void setDefaultScheduler(platform::Scheduler* scheduler);

private:
    struct State {
        std::string label;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Work> work;
        bool closing = false;
    };

    void enqueue(Work work);
    static void run(const std::shared_ptr<State>& state);
    static void enqueueOn(const std::shared_ptr<State>& state, Work work);
    static void fire(const std::weak_ptr<State>& state, platform::Scheduler& scheduler,
                     const std::shared_ptr<RepeatingTimer>& timer, const std::shared_ptr<Work>& handler);

    std::shared_ptr<State> state_;
    platform::Scheduler& scheduler_;
    std::thread thread_;
};

// Work that needs no order among itself (creating a renderer, writing a still): a fixed
// set of threads takes it first come, first served.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    // Work already submitted still runs; then the threads end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Must not throw; an exception that escapes is logged and dropped.
    void run(std::function<void()> work);

    // The process-wide pool (four threads), made on first use.
    static WorkerPool& shared();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// The extension's main queue: the power-state subscription and the delayed wake check.
SerialQueue& mainQueue();

}  // namespace vividra::extension
