// A serial executor: operations never overlap except while one of them awaits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Skyloom/Concurrency/SerialExecutor.hpp"

using vividra::tasks::SerialExecutor;

namespace {

// Records who holds the executor and fails when two hold it at once.
struct Occupancy {
    // inside counts the operations that currently hold the executor; with serial execution it is
    // only ever 0 or 1.
    std::atomic<int> inside{0};
    // overlaps counts every entry made while another operation was already inside.
    std::atomic<int> overlaps{0};
    // mutex guards log, because entries can come from several threads.
    std::mutex mutex;
    std::vector<std::string> log;

    void enter(const std::string& who) {
        // The increment and the read are one atomic step, so an entry finding inside above 1 is a
        // true overlap.
        if (++inside != 1) ++overlaps;
        std::lock_guard lock(mutex);
        log.push_back(who);
    }
    void leave() { --inside; }
};

}  // namespace

// The first operation gives up the executor inside await, the second runs in that gap, and the
// first carries on only after the second has finished.
TEST(SerialExecutorTest, OperationsRunOneAtATimeAndInterleaveOnlyAtTheirAwaits) {
    SerialExecutor executor;
    Occupancy occupancy;
    std::promise<void> secondRan;
    auto secondRanFuture = secondRan.get_future().share();

    std::thread first([&] {
        executor.run([&](SerialExecutor::Turn& turn) {
            occupancy.enter("first: before await");
            occupancy.leave();
            // While first waits, second must get its turn and finish.
            turn.await([&] {
                // The second operation can only finish while first is inside await; without the
                // release this wait would end in a timeout after 30 s.
                EXPECT_EQ(secondRanFuture.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            });
            occupancy.enter("first: after await");
            // The sleep keeps first inside long enough for a second operation that wrongly got in
            // to be counted as an overlap.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            occupancy.leave();
        });
    });
    // Second arrives once first is inside.
    while (occupancy.log.empty()) std::this_thread::yield();
    std::thread second([&] {
        executor.run([&](SerialExecutor::Turn&) {
            occupancy.enter("second");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            occupancy.leave();
        });
        // The promise is set only after run has returned, so first's await waits for the whole of
        // second's operation.
        secondRan.set_value();
    });
    first.join();
    second.join();

    EXPECT_EQ(occupancy.overlaps.load(), 0);
    EXPECT_EQ(occupancy.log,
              (std::vector<std::string>{"first: before await", "second", "first: after await"}));
}

// Eight threads each run 50 operations, 400 in all, and some of them throw. Any overlap at all,
// including one after a failure, is counted.
TEST(SerialExecutorTest, ManyOperationsNeverOverlapAndErrorsReleaseTheExecutor) {
    SerialExecutor executor;
    Occupancy occupancy;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                try {
                    executor.run([&](SerialExecutor::Turn& turn) {
                        occupancy.enter("op");
                        occupancy.leave();
                        // Each operation also releases the executor once through await, so the
                        // awaits interleave with other operations too.
                        turn.await([] { std::this_thread::yield(); });
                        occupancy.enter("op");
                        occupancy.leave();
                        // For example, i 3 and round 4 give 7, so that operation throws after its
                        // second entry; the count of failures shows that some did throw.
                        if ((i + round) % 7 == 0) throw std::runtime_error("operation failed");
                    });
                } catch (const std::runtime_error&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(occupancy.overlaps.load(), 0);
    EXPECT_GT(failures.load(), 0);
    // A failed operation and a throwing await leave the executor free.
    EXPECT_THROW(executor.run([](SerialExecutor::Turn& turn) {
        // An exception from the awaited callable passes out of run, and the next run call still
        // gets the executor.
        turn.await([]() -> int { throw std::logic_error("wait failed"); });
    }), std::logic_error);
    // run hands back the callable's return value, which shows the executor is free again.
    EXPECT_EQ(executor.run([](SerialExecutor::Turn&) { return 42; }), 42);
}

TEST(SerialExecutorTest, OperationsRunInTheOrderTheirTicketsWereDrawnAndAnUnusedTicketGivesWay) {
    SerialExecutor executor;
    Occupancy occupancy;
    auto first = executor.reserve();
    // The middle ticket is held through a unique_ptr so that the test can choose the moment it is
    // destroyed.
    auto unused = std::make_unique<SerialExecutor::Ticket>(executor.reserve());
    auto third = executor.reserve();

    // The later ticket reaches the executor first, and waits for the earlier ones.
    auto late = std::async(std::launch::async, [&] {
        executor.run(std::move(third), [&](SerialExecutor::Turn&) {
            occupancy.enter("third");
            occupancy.leave();
        });
    });
    // After 50 ms the third operation has still not run, because earlier tickets are outstanding.
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    executor.run(std::move(first), [&](SerialExecutor::Turn&) {
        occupancy.enter("first");
        occupancy.leave();
    });
    // Destroying the unused ticket gives up its place, so the third operation can go once the
    // first has finished.
    unused.reset();
    late.get();
    EXPECT_EQ(occupancy.log, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(occupancy.overlaps, 0);
}

// finishOutside releases the executor and then runs its callable, whose return value becomes run's
// result, here 7.
TEST(SerialExecutorTest, AnOperationFinishingOutsideLetsTheNextOneInWhileItEnds) {
    SerialExecutor executor;
    Occupancy occupancy;
    std::promise<void> nextRan;
    auto nextRanFuture = nextRan.get_future().share();
    std::atomic<bool> outside{false};
    std::thread first([&] {
        const int result = executor.run([&](SerialExecutor::Turn& turn) {
            occupancy.enter("first");
            occupancy.leave();
            return turn.finishOutside([&] {
                outside = true;
                // The next operation holds the executor while this one is still ending.
                EXPECT_EQ(nextRanFuture.wait_for(std::chrono::seconds(30)), std::future_status::ready);
                return 7;
            });
        });
        EXPECT_EQ(result, 7);
    });
    while (!outside) std::this_thread::yield();
    executor.run([&](SerialExecutor::Turn&) {
        occupancy.enter("next");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        occupancy.leave();
    });
    // The promise is set after the next operation returns, which lets first's ending finish.
    nextRan.set_value();
    first.join();

    // The executor is given up once: an ending that throws frees nobody else's turn.
    std::thread holder;
    std::promise<void> held;
    // An ending that throws must not release the executor a second time. The holder, which took it
    // during the ending, keeps it until it leaves.
    EXPECT_THROW(executor.run([&](SerialExecutor::Turn& turn) {
        return turn.finishOutside([&]() -> int {
            holder = std::thread([&] {
                executor.run([&](SerialExecutor::Turn&) {
                    occupancy.enter("holder");
                    held.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    occupancy.leave();
                });
            });
            // The ending throws only once holder is inside, so a second release at this point
            // would let "after" in while holder still holds the executor.
            held.get_future().wait();
            throw std::logic_error("ending failed");
        });
    }), std::logic_error);
    executor.run([&](SerialExecutor::Turn&) {
        occupancy.enter("after");
        occupancy.leave();
    });
    holder.join();
    EXPECT_EQ(occupancy.overlaps.load(), 0);
    // The log order, together with zero overlaps, shows that "after" waited for the holder to
    // finish.
    EXPECT_EQ(occupancy.log, (std::vector<std::string>{"first", "next", "holder", "after"}));
}
