/*
 * Each SerialQueue runs on one thread of its own, which drains the deque in its State under the
 * State's mutex; a WorkerPool runs several threads that drain one shared deque. Both log and
 * swallow exceptions that escape work. Delayed work and timers reach the queue through the
 * scheduler and hold its State only weakly, so they are dropped once that State is gone.
 */
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"

#include <exception>

#include "Platform/Logging/Log.hpp"

namespace vividra::extension {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance("vov.azizid.Adarevo.extension", "Queue");
    return instance;
}

// The label of the queue whose work this thread runs.
thread_local const std::string* currentQueueLabel = nullptr;
// Compared by address with a queue's State, so it tells which queue the thread serves without
// reading from it; it stays null on threads that no queue started.
thread_local const void* currentQueueState = nullptr;

// Read on every defaultScheduler call, but a queue keeps the scheduler it got when it was made, so
// a replacement affects only queues made afterwards.
std::atomic<platform::Scheduler*> replacedScheduler{nullptr};

void runGuarded(const std::string& label, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        logger().error("work on \"" + label + "\" ended with an exception: " + error.what());
    } catch (...) {
        logger().error("work on \"" + label + "\" ended with an exception");
    }
}

}  // namespace

platform::Scheduler& SerialQueue::defaultScheduler() {
    if (platform::Scheduler* scheduler = replacedScheduler.load()) return *scheduler;
    // Kept for the process: queues still running while the process exits may time work.
    static auto* scheduler = new platform::ThreadScheduler;
    return *scheduler;
}

void SerialQueue::setDefaultScheduler(platform::Scheduler* scheduler) { replacedScheduler.store(scheduler); }

SerialQueue::SerialQueue(std::string label, platform::Scheduler& scheduler)
    : state_(std::make_shared<State>()), scheduler_(scheduler) {
    state_->label = std::move(label);
    thread_ = std::thread([state = state_] { run(state); });
}

SerialQueue::~SerialQueue() {
    {
        const std::scoped_lock lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_one();
    // Joining the current thread would throw, so a queue destroyed from its own work detaches
    // instead; the loop then drains what remains and exits.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the thread holds the state and ends after this work
    } else {
        thread_.join();
    }
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    currentQueueLabel = &state->label;
    currentQueueState = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
        state->wake.wait(lock, [&] { return state->closing || !state->work.empty(); });
        if (state->work.empty()) break;  // closing, and everything queued has run
        Work work = std::move(state->work.front());
        state->work.pop_front();
        // The lock is released while the work runs, so other threads, and the work itself, can
        // enqueue without blocking.
        lock.unlock();
        runGuarded(state->label, work);
        work = nullptr;  // its captures go before the lock is taken again
        lock.lock();
    }
}

void SerialQueue::enqueueOn(const std::shared_ptr<State>& state, Work work) {
    {
        const std::scoped_lock lock(state->mutex);
        state->work.push_back(std::move(work));
    }
    state->wake.notify_one();
}

void SerialQueue::enqueue(Work work) { enqueueOn(state_, std::move(work)); }

void SerialQueue::async(Work work) { enqueue(std::move(work)); }

void SerialQueue::async(std::shared_ptr<WorkItem> item) {
    enqueue([item = std::move(item)] { item->perform(); });
}

std::shared_ptr<WorkItem> SerialQueue::asyncAfter(std::chrono::nanoseconds delay, Work work) {
    auto item = WorkItem::make(std::move(work));
    asyncAfter(delay, item);
    return item;
}

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, std::shared_ptr<WorkItem> item) {
    // The queue is held weakly, so a pending delay never keeps a destroyed queue's State alive.
    // Cancellation is checked here and again in perform.
    scheduler_.schedule(delay, [weak = std::weak_ptr<State>(state_), item = std::move(item)] {
        if (item->isCancelled()) return;
        const auto state = weak.lock();
        if (!state) return;
        enqueueOn(state, [item] { item->perform(); });
    });
}

std::shared_ptr<RepeatingTimer> SerialQueue::repeating(std::chrono::nanoseconds start,
                                                       std::chrono::nanoseconds interval,
                                                       std::chrono::nanoseconds leeway, Work handler) {
    // An interval of zero or less becomes 1 ns, so fire never reschedules itself with a zero or
    // negative delay.
    std::shared_ptr<RepeatingTimer> timer(new RepeatingTimer(std::max(interval, std::chrono::nanoseconds{1}), leeway));
    auto shared = std::make_shared<Work>(std::move(handler));
    std::weak_ptr<State> weak = state_;
    platform::Scheduler& scheduler = scheduler_;
    scheduler_.schedule(start, [weak, &scheduler, timer, shared] { fire(weak, scheduler, timer, shared); });
    return timer;
}

void SerialQueue::fire(const std::weak_ptr<State>& weak, platform::Scheduler& scheduler,
                       const std::shared_ptr<RepeatingTimer>& timer, const std::shared_ptr<Work>& handler) {
    if (timer->isCancelled()) return;
    const auto state = weak.lock();
    if (!state) return;
    {
        const std::scoped_lock lock(state->mutex);
        // A closing queue stops the timer: no firing is queued and no next one is scheduled.
        if (state->closing) return;
    }
    // If the previous firing still waits on the queue, this tick only reschedules. The flag clears
    // when the queued firing starts, before the handler runs.
    if (!timer->firingQueued_.exchange(true)) {
        enqueueOn(state, [timer, handler] {
            timer->firingQueued_.store(false);
            if (!timer->isCancelled()) (*handler)();
        });
    }
    // Rescheduled whether or not a firing was queued. For example, start 100 ms and interval 50 ms
    // give ticks at 100, 150 and 200 ms on the scheduler.
    scheduler.schedule(timer->interval(), [weak, &scheduler, timer, handler] { fire(weak, scheduler, timer, handler); });
}

bool SerialQueue::isCurrent() const { return currentQueueState == state_.get(); }

std::string SerialQueue::currentLabel() { return currentQueueLabel ? *currentQueueLabel : std::string(); }

WorkerPool::WorkerPool(unsigned threads) {
    // A count of zero still makes one thread.
    for (unsigned i = 0; i < std::max(threads, 1U); ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        const std::scoped_lock lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void WorkerPool::run(std::function<void()> work) {
    {
        const std::scoped_lock lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkerPool::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return closing_ || !work_.empty(); });
        // Returns only when closing is set and the deque is empty, so work already submitted
        // finishes first.
        if (work_.empty()) return;
        auto work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        runGuarded("worker pool", work);
        work = nullptr;
        lock.lock();
    }
}

WorkerPool& WorkerPool::shared() {
    static auto* pool = new WorkerPool(4);  // never destroyed: work may still run at exit
    return *pool;
}

SerialQueue& mainQueue() {
    static auto* queue = new SerialQueue("main");
    return *queue;
}

}  // namespace vividra::extension
