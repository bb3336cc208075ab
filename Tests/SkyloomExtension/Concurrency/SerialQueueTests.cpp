// The extension's serial queues: order, one piece at a time, sync, and delayed work and
// timers that run only when the manual scheduler's time passes their due time.
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"

using namespace vividra;
using namespace std::chrono_literals;
using extension::SerialQueue;

namespace {

class SerialQueueTest : public ::testing::Test {
protected:
    // Everything queued so far has run.
    void drain() { queue.sync([] {}); }

    platform::ManualScheduler scheduler;
    SerialQueue queue{"vov.azizid.Adarevo.lifecycle", scheduler};
};

}  // namespace

TEST_F(SerialQueueTest, RunsWorkOneAtATimeInTheOrderEachThreadQueuedIt) {
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    std::vector<std::vector<int>> seen(producers);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::jthread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                queue.async([&, p, i] {
                    if (running.fetch_add(1) != 0) overlapped = true;
                    seen[static_cast<std::size_t>(p)].push_back(i);  // unguarded: the queue is serial
                    running.fetch_sub(1);
                });
            }
        });
    }
    threads.clear();
    drain();
    EXPECT_FALSE(overlapped);
    for (const auto& values : seen) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(perProducer));
        for (int i = 0; i < perProducer; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(SerialQueueTest, SyncReturnsAfterEarlierWorkAndRefusesItsOwnQueue) {
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    EXPECT_EQ(queue.sync([&] {
        order.push_back(2);
        return SerialQueue::currentLabel();
    }), "vov.azizid.Adarevo.lifecycle");
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(SerialQueue::currentLabel(), "");
    EXPECT_FALSE(queue.isCurrent());

    EXPECT_THROW(queue.sync([] { throw std::runtime_error("inside"); }), std::runtime_error);

    // From its own work, sync refuses instead of waiting for ever; another queue's sync is fine.
    SerialQueue other("vov.azizid.Adarevo.shuffle", scheduler);
    bool refused = false;
    int fromOther = 0;
    queue.sync([&] {
        try {
            queue.sync([] {});
        } catch (const SerialQueue::SyncOnOwnQueue&) {
            refused = true;
        }
        fromOther = other.sync([] { return 7; });
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(fromOther, 7);
}

TEST_F(SerialQueueTest, DelayedWorkRunsOnlyOnceItsTimeHasPassed) {
    std::atomic<int> ran{0};
    queue.asyncAfter(15s, [&] { ++ran; });
    const auto cancelled = queue.asyncAfter(15s, [&] { ran += 100; });
    cancelled->cancel();

    scheduler.advance(15s - 1ms);
    drain();
    EXPECT_EQ(ran, 0);
    scheduler.advance(1ms);
    drain();
    EXPECT_EQ(ran, 1);
    scheduler.advance(60s);
    drain();
    EXPECT_EQ(ran, 1);

    // A work item cancelled after it was queued but before it ran does not run either.
    std::latch blocked(1);
    queue.async([&] { blocked.wait(); });
    auto item = extension::WorkItem::make([&] { ++ran; });
    queue.asyncAfter(0s, item);
    scheduler.advance(0s);
    item->cancel();
    blocked.count_down();
    drain();
    EXPECT_EQ(ran, 1);
}

TEST_F(SerialQueueTest, RepeatingTimerFiresEveryIntervalMergesMissedFiringsAndStopsWhenCancelled) {
    std::atomic<int> fired{0};
    const auto timer = queue.repeating(3s, 3s, 500ms, [&] { ++fired; });
    EXPECT_EQ(timer->leeway(), 500ms);

    scheduler.advance(2999ms);
    drain();
    EXPECT_EQ(fired, 0);
    for (int second = 3; second <= 9; second += 3) {
        scheduler.advance(3s);
        drain();
    }
    EXPECT_EQ(fired, 3);

    // While the queue is busy, firings that fall due wait as one.
    std::latch blocked(1);
    queue.async([&] { blocked.wait(); });
    scheduler.advance(9s);
    blocked.count_down();
    drain();
    EXPECT_EQ(fired, 4);

    timer->cancel();
    scheduler.advance(30s);
    drain();
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(SerialQueueTest, AQueueThatGoesFinishesWhatWasQueuedAndDropsLaterWork) {
    std::atomic<int> ran{0};
    {
        std::latch blocked(1);
        SerialQueue renderer("video-renderer", scheduler);
        renderer.async([&] { blocked.wait(); });
        for (int i = 0; i < 10; ++i) renderer.async([&] { ++ran; });
        renderer.asyncAfter(1s, [&] { ran += 100; });
        renderer.repeating(1s, 1s, 0s, [&] { ran += 1000; });
        blocked.count_down();
    }
    EXPECT_EQ(ran, 10);
    scheduler.advance(5s);
    EXPECT_EQ(ran, 10);

    // A queue released from its own work does not wait for itself.
    auto* self = new SerialQueue("video-renderer", scheduler);
    std::latch gone(1);
    self->async([&] {
        delete self;
        gone.count_down();
    });
    gone.wait();
}

// The video display asks for data on the queue it was given: the block runs as the
// queue's work, feeds the display until it is full, and stops once the request ends.
TEST_F(SerialQueueTest, CarriesAVideoDisplaysRequestsForData) {
    const test::SchedulerClock clock(scheduler);
    const media::MediaAsset asset(test::clip("plain.mp4"));
    media::PacketReader reader(asset, asset.requireFirstVideoTrack());
    ASSERT_TRUE(reader.startReading());
    auto display = media::SampleBufferDisplay::create(scheduler);
    display->setControlTimebase(std::make_shared<media::Timebase>(clock));  // rate 0: it fills up
    std::atomic<int> calls{0};
    std::atomic<int> offTheQueue{0};
    display->requestMediaDataWhenReady(queue, [&] {
        ++calls;
        if (!queue.isCurrent()) ++offTheQueue;
        while (display->isReadyForMoreMediaData()) {
            auto sample = reader.copyNextSampleBuffer();
            if (!sample) break;
            display->enqueue(std::move(*sample));
        }
    });
    ASSERT_TRUE(test::eventually([&] { return calls > 0 && !display->isReadyForMoreMediaData(); }));
    display->stopRequestingMediaData();
    drain();
    EXPECT_EQ(offTheQueue, 0);
    const int before = calls;
    display->flush(true);  // ready again, but nobody asks any more
    scheduler.advance(1s);
    drain();
    EXPECT_EQ(calls, before);
}

TEST(WorkerPoolTest, RunsEveryPieceOfWorkOnSeveralThreads) {
    std::atomic<int> ran{0};
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    {
        std::latch together(3);
        extension::WorkerPool pool(3);
        for (int i = 0; i < 3; ++i) {
            pool.run([&] {
                together.arrive_and_wait();  // only ends when three run at once
                const std::scoped_lock lock(mutex);
                threads.push_back(std::this_thread::get_id());
            });
        }
        for (int i = 0; i < 100; ++i) pool.run([&] { ++ran; });
    }
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(threads.size(), 3u);
}
