// Main-thread tasks: where they resume, how a stop ends them, and errors passing through.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Support/App/EventLoop.hpp"

using namespace std::chrono_literals;
using vividra::platform::Cancelled;
namespace tasks = vividra::tasks;
namespace test = vividra::test;

namespace {

// Builds a three-entry list in a fixed order: the thread the task starts on, the thread the
// blocking work reports, and the thread the task is on once the await returns. It passes `token`
// only to `runBlocking`; the work's own token parameter is ignored.
QCoro::Task<std::vector<QThread*>> threadsAroundWorker(std::stop_token token) {
    std::vector<QThread*> seen{QThread::currentThread()};
    // The lambda's return value becomes the awaited result, so `worker` is whichever thread
    // `runBlocking` ran it on.
    QThread* worker = co_await tasks::runBlocking(token, [](std::stop_token) { return QThread::currentThread(); });
    seen.push_back(worker);
    seen.push_back(QThread::currentThread());
    co_return seen;
}

// Pushes 1 before suspending and 3 only after `nextTurn` resumes it. A caller that pushes 2 in
// between can therefore tell whether the task gave control back before finishing.
QCoro::Task<void> stepsAcrossTurns(std::vector<int>& steps) {
    steps.push_back(1);
    co_await tasks::nextTurn();
    steps.push_back(3);
}

}  // namespace

TEST(TasksTest, NextTurnResumesOnlyAfterTheCallerHasGoneOn) {
    std::vector<int> steps;
    // The expectation of {1, 2} two lines down needs the task to have run up to its `nextTurn`
    // during this call and then returned control here.
    auto task = stepsAcrossTurns(steps);
    steps.push_back(2);
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    // Only while the task is awaited does its next turn come, so 3 is pushed after the caller's 2.
    test::await(std::move(task));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST(TasksTest, TaskResumesOnTheMainThreadAfterAwaitingAWorker) {
    std::stop_source stop;
    // The token is never stopped, so the worker's result comes back normally.
    const auto seen = test::await(threadsAroundWorker(stop.get_token()));
    // The main thread is the thread of the `QCoreApplication` instance.
    QThread* main = QCoreApplication::instance()->thread();
    // The assertion stops the test before indexing `seen` if fewer than three threads were
    // recorded.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], main);
    EXPECT_NE(seen[1], main) << "the blocking work ran on the main thread";
    EXPECT_EQ(seen[2], main) << "the task did not come back to the main thread";
}

TEST(TasksTest, WorkerErrorsReachTheAwaitingTaskUnchanged) {
    std::stop_source stop;
    // The `-> int` gives the task a value type even though the body only throws.
    auto failing = tasks::runBlocking(stop.get_token(), [](std::stop_token) -> int {
        throw std::invalid_argument("bad input");
    });
    // The exception type must arrive as thrown, not wrapped or turned into another type.
    EXPECT_THROW(test::await(std::move(failing)), std::invalid_argument);

    // The work throws `Cancelled` itself while the token is not stopped; it still reaches the
    // awaiting side as `Cancelled`.
    auto cancelledInside = tasks::runBlocking(stop.get_token(), [](std::stop_token) { throw Cancelled(); });
    EXPECT_THROW(test::await(std::move(cancelledInside)), Cancelled);
}

TEST(TasksTest, StopEndsABlockingAwaitWithinOneEventLoopTurn) {
    std::stop_source stop;
    // The worker outlives the task: what it touches is shared, not on this stack.
    struct Worker {
        std::atomic<bool> sawStop{false};
        std::atomic<bool> started{false};
        std::atomic<bool> done{false};
    };
    // The lambda captures this `shared_ptr` by value, so the flags stay alive while the worker
    // keeps running after the task and this test have moved on. They are atomics because the
    // worker thread writes them while the main thread reads them.
    auto worker = std::make_shared<Worker>();
    // These plain flags are written only by the coroutine body, which resumes on the main thread,
    // as the test above checks.
    bool finished = false;
    bool cancelled = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await tasks::runBlocking(stop.get_token(), [worker](std::stop_token token) {
                worker->started = true;
                while (!token.stop_requested()) QThread::msleep(1);
                worker->sawStop = true;
                QThread::msleep(50);  // still busy after the stop: the task must not wait for it
                worker->done = true;
            });
        } catch (const Cancelled&) {
            cancelled = true;
        }
        finished = true;
    };
    // Creating the task starts it and hands the work to a worker; the loop below drives the rest.
    auto task = body();
    // Waits until the worker is inside its polling loop, so the stop later lands while the work is
    // mid-wait rather than before it starts.
    ASSERT_TRUE(test::runUntil([&] { return worker->started.load(); }));
    // A turn with no stop requested must leave the task suspended.
    test::runOneTurn();
    EXPECT_FALSE(finished);

    stop.request_stop();
    // One event-loop turn after the stop must be enough: the task throws `Cancelled` and finishes
    // while the worker is still inside its 50 ms sleep, so `done` is still false.
    test::runOneTurn();
    EXPECT_TRUE(finished) << "the task was still waiting for its worker one turn after the stop";
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(worker->done.load());
    // Waits for the worker to finish its sleep, which shows it did see the stop through its token.
    EXPECT_TRUE(test::runUntil([&] { return worker->done.load(); })) << "the worker never saw the stop";
    EXPECT_TRUE(worker->sawStop.load());
}

TEST(TasksTest, AStopRequestedBeforeStartingRunsNothing) {
    std::stop_source stop;
    // The stop is requested before `runBlocking` is called, so the work must never start.
    stop.request_stop();
    // It is atomic because, if the work did run, it would write from another thread.
    std::atomic<bool> ran{false};
    EXPECT_THROW(test::await(tasks::runBlocking(stop.get_token(), [&](std::stop_token) { ran = true; })),
                 Cancelled);
    EXPECT_FALSE(ran.load());
}

TEST(TasksTest, SleepOnAManualSchedulerEndsWhenTimeMovesOrOnStop) {
    // In this test, time moves only through the `advance` calls below, so each wake-up comes from
    // an explicit step.
    vividra::platform::ManualScheduler scheduler;
    std::stop_source stop;
    std::vector<std::string> events;
    auto sleeper = [&](std::string name, std::chrono::milliseconds delay) -> QCoro::Task<void> {
        try {
            co_await tasks::sleep(scheduler, delay, stop.get_token());
            events.push_back(name + " woke");
        } catch (const Cancelled&) {
            events.push_back(name + " cancelled");
        }
    };
    // Both sleepers start and suspend at once; no time has passed yet, so the turn after them
    // records nothing.
    auto first = sleeper("short", 100ms);
    auto second = sleeper("long", 5s);
    test::runOneTurn();
    EXPECT_TRUE(events.empty());

    // After 99 ms of the 100 ms delay, "short" is not yet due.
    scheduler.advance(99ms);
    test::runOneTurn();
    EXPECT_TRUE(events.empty()) << "woke before its time";
    // This brings the total to exactly 100 ms, so "short" wakes at its delay, while "long" has had
    // only 100 ms of its 5000 ms.
    scheduler.advance(1ms);
    test::runOneTurn();
    EXPECT_EQ(events, (std::vector<std::string>{"short woke"}));

    // The stop ends only the sleeper still waiting. Its timer must also leave the scheduler, so
    // `pending()` is 0.
    stop.request_stop();
    test::runOneTurn();
    EXPECT_EQ(events, (std::vector<std::string>{"short woke", "long cancelled"}));
    EXPECT_EQ(scheduler.pending(), 0u) << "a cancelled sleep left its timer behind";
}

TEST(TasksTest, MainThreadSchedulerRunsWorkInDueOrderOnTheMainThread) {
    auto& scheduler = tasks::MainThreadScheduler::shared();
    std::vector<int> order;
    std::atomic<QThread*> ranOn{nullptr};
    // Jobs are scheduled out of due order (600, 10, 15 and 300 ms), and the expected order 1, 2, 3
    // follows their due times rather than the order of the calls.
    scheduler.schedule(600ms, [&] { order.push_back(3); });
    scheduler.schedule(10ms, [&] { order.push_back(1); });
    auto cancelled = scheduler.schedule(15ms, [&] { order.push_back(99); });
    // This one is scheduled from a non-main thread, yet its job must run on the main thread, as
    // checked at the end.
    std::thread other([&] { scheduler.schedule(300ms, [&] { order.push_back(2); ranOn = QThread::currentThread(); }); });
    // Joining ensures the 300 ms job is scheduled before the cancel and the wait.
    other.join();
    // The 15 ms job is cancelled right after being scheduled, so 99 must never appear in `order`.
    cancelled->cancel();
    // Waits for three entries; the 600 ms job is the last to arrive.
    ASSERT_TRUE(test::runUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
}
