#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Time/Scheduler.hpp"

using namespace vividra::platform;
using namespace std::chrono_literals;

namespace {

// Collects what the work records, from any thread.
struct Trace {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        const std::scoped_lock lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> get() {
        const std::scoped_lock lock(mutex);
        return events;
    }
};

TEST(ManualScheduler, RunsDueWorkInOrderOnlyWhenTimeMoves) {
    ManualScheduler scheduler;
    Trace trace;
    scheduler.schedule(3s, [&] { trace.add("3s"); });
    scheduler.schedule(1s, [&] { trace.add("1s-a"); });
    scheduler.schedule(1s, [&] { trace.add("1s-b"); });
    const auto cancelled = scheduler.schedule(2s, [&] { trace.add("cancelled"); });
    cancelled->cancel();
    // Work scheduled by work runs within the same step when it falls due in it.
    scheduler.schedule(500ms, [&] {
        trace.add("0.5s at " + std::to_string(scheduler.now().count()));
        scheduler.schedule(1s, [&] { trace.add("1.5s"); });
    });
    EXPECT_EQ(scheduler.pending(), 4u);

    scheduler.advance(2999ms);
    EXPECT_EQ(trace.get(), (std::vector<std::string>{"0.5s at 500000000", "1s-a", "1s-b", "1.5s"}));
    EXPECT_EQ(scheduler.pending(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(trace.get().back(), "3s");
    EXPECT_EQ(scheduler.now(), 3s);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(ThreadScheduler, RunsWorkOnItsThreadInDueOrderAndSkipsCancelledWork) {
    Trace trace;
    std::promise<std::thread::id> ran;
    {
        ThreadScheduler scheduler;
        // Far enough apart that a busy machine pausing this thread between the calls cannot
        // make the later work due first.
        scheduler.schedule(200ms, [&] { trace.add("later"); });
        scheduler.schedule(0ms, [&] { trace.add("now"); });
        scheduler.schedule(5ms, [&] { trace.add("cancelled"); })->cancel();
        scheduler.schedule(250ms, [&] { ran.set_value(std::this_thread::get_id()); });
        const auto worker = ran.get_future().get();
        EXPECT_NE(worker, std::this_thread::get_id());
        // Waiting work is dropped when the scheduler ends.
        scheduler.schedule(1h, [&] { trace.add("never"); });
    }
    EXPECT_EQ(trace.get(), (std::vector<std::string>{"now", "later"}));
}

}  // namespace
