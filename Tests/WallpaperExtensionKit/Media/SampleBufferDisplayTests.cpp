// The sample-buffer display on a manual clock: timing, readiness, flushes and failures.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"

namespace vividra::media {
namespace {

// A serial queue a test drains by hand.
struct ManualQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    SampleBufferDisplay::Post post() {
        return [this](std::function<void()> block) {
            std::lock_guard lock(mutex);
            blocks.push_back(std::move(block));
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
    bool runOne() {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex);
            if (blocks.empty()) return false;
            block = std::move(blocks.front());
            blocks.pop_front();
        }
        block();
        return true;
    }
};

class SampleBufferDisplayTest : public ::testing::Test {
protected:
    SampleBufferDisplayTest()
        : clock(scheduler), timebase(std::make_shared<Timebase>(clock)), display(SampleBufferDisplay::create(scheduler)),
          asset(test::clip("plain.mp4")), reader(asset, asset.requireFirstVideoTrack()) {
        display->setControlTimebase(timebase);
        reader.startReading();
    }

    // Enqueues samples while the display is ready; returns how many.
    int feed(int limit = 1000) {
        int count = 0;
        while (count < limit && display->isReadyForMoreMediaData()) {
            auto sample = reader.copyNextSampleBuffer();
            if (!sample) break;
            display->enqueue(std::move(*sample));
            ++count;
        }
        return count;
    }

    MediaTime shownTime() const {
        const auto frame = display->displayedFrame();
        return frame ? frame->time : MediaTime::invalid();
    }

    // Moves time on and waits until the display shows the frame at `expected`.
    bool advanceTo(double seconds, MediaTime expected) {
        scheduler.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)) - scheduler.now());
        return test::eventually([&] {
            feed();
            scheduler.advance(std::chrono::nanoseconds(0));
            return shownTime() == expected;
        });
    }

    platform::ManualScheduler scheduler;
    test::SchedulerClock clock;
    std::shared_ptr<Timebase> timebase;
    // Outlives the display, as a client's queue does while it has a request in place.
    ManualQueue queue;
    std::shared_ptr<SampleBufferDisplay> display;
    MediaAsset asset;
    PacketReader reader;
};

TEST_F(SampleBufferDisplayTest, TheShownFrameFollowsTheClock) {
    EXPECT_EQ(display->status(), SampleBufferDisplay::Status::unknown);
    timebase->setRate(1.0);
    ASSERT_TRUE(advanceTo(0.0, MediaTime::zero()));
    EXPECT_EQ(display->status(), SampleBufferDisplay::Status::rendering);
    EXPECT_TRUE(advanceTo(0.25, MediaTime(2, 10))) << "the latest frame whose time has come";
    EXPECT_TRUE(advanceTo(1.0, MediaTime(10, 10)));
    EXPECT_TRUE(advanceTo(2.05, MediaTime(20, 10)));
    // Between two frames nothing changes.
    const auto generation = display->displayedGeneration();
    scheduler.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(display->displayedGeneration(), generation);
}

TEST_F(SampleBufferDisplayTest, AtRateZeroReadinessEndsAndTheFrameStays) {
    timebase->setRate(1.0);
    feed();
    ASSERT_TRUE(advanceTo(0.5, MediaTime(5, 10)));
    timebase->setRate(0.0);
    // Nothing is consumed: the display fills up to its mark and stops asking.
    ASSERT_TRUE(test::eventually([&] {
        feed();
        return !display->isReadyForMoreMediaData();
    }));
    int calls = 0;
    display->requestMediaDataWhenReady(queue.post(), [&] { ++calls; });
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(queue.size(), 0u) << "a full display at rate 0 must not ask for data";
    EXPECT_EQ(shownTime(), MediaTime(5, 10));
    EXPECT_FALSE(display->isReadyForMoreMediaData());

    // Playing again consumes frames and readiness comes back through the queue.
    timebase->setRate(1.0);
    scheduler.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(test::eventually([&] { return queue.size() == 1; }));
    EXPECT_TRUE(queue.runOne());
    EXPECT_EQ(calls, 1);
}

TEST_F(SampleBufferDisplayTest, RequestBlocksComeThroughTheGivenQueueUntilStopped) {
    auto clientQueue = std::make_unique<ManualQueue>();
    int calls = 0;
    display->requestMediaDataWhenReady(clientQueue->post(), [&] {
        ++calls;
        feed(2);
    });
    ASSERT_EQ(clientQueue->size(), 1u) << "ready at once: one block posted";
    clientQueue->runOne();
    ASSERT_TRUE(test::eventually([&] { return clientQueue->size() == 1; }))
        << "still ready after progress: posted again";
    display->stopRequestingMediaData();
    clientQueue->runOne();
    EXPECT_EQ(calls, 1) << "a block posted before the stop must not run the client's code";

    // The client lets go of its queue while the display still decodes and frees room.
    clientQueue.reset();
    timebase->setRate(1.0);
    EXPECT_TRUE(advanceTo(1.0, MediaTime(10, 10)));
}

// A change that comes while the client's block runs, after it looked and chose to enqueue
// nothing, must not be lost: the display is asked about again once the block is done.
TEST_F(SampleBufferDisplayTest, AChangeWhileTheClientsBlockRunsPostsItOnceMore) {
    auto clientQueue = std::make_unique<ManualQueue>();
    int calls = 0;
    display->requestMediaDataWhenReady(clientQueue->post(), [&] {
        ++calls;
        if (calls == 1) display->requireFlush();  // the block has looked: it enqueues nothing
    });
    ASSERT_EQ(clientQueue->size(), 1u);
    clientQueue->runOne();
    ASSERT_EQ(clientQueue->size(), 1u) << "the need for a flush came while the block ran";
    clientQueue->runOne();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(clientQueue->size(), 0u) << "nothing changed during the second run";
    display->stopRequestingMediaData();
}

TEST_F(SampleBufferDisplayTest, FlushesKeepOrRemoveTheShownImageAndCompleteOnTheirOwnThread) {
    timebase->setRate(1.0);
    feed();
    ASSERT_TRUE(advanceTo(0.3, MediaTime(3, 10)));

    std::atomic<bool> completed{false};
    std::thread::id completionThread;
    display->flush(false, [&] {
        completionThread = std::this_thread::get_id();
        completed = true;
    });
    ASSERT_TRUE(test::eventually([&] { return completed.load(); }));
    EXPECT_NE(completionThread, std::this_thread::get_id());
    EXPECT_EQ(shownTime(), MediaTime(3, 10)) << "kept";
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(shownTime(), MediaTime(3, 10)) << "the samples queued before the flush are gone";
    EXPECT_TRUE(display->isReadyForMoreMediaData());

    display->flush(true);
    EXPECT_FALSE(display->displayedFrame()) << "removed";
}

// The last holder lets go of the display on the display's own thread, inside its frame
// observer or a flush completion: the thread touches nothing of it afterwards (ASan).
TEST_F(SampleBufferDisplayTest, TheLastHolderMayLetGoInsideTheObserverOrAFlushCompletion) {
    for (const bool inObserver : {true, false}) {
        SCOPED_TRACE(inObserver ? "frame observer" : "flush completion");
        auto holder = std::make_shared<std::shared_ptr<SampleBufferDisplay>>(SampleBufferDisplay::create(scheduler));
        std::shared_ptr<SampleBufferDisplay>& own = *holder;
        own->setControlTimebase(timebase);
        std::atomic<bool> gone{false};
        const auto letGo = [holder, &gone] {
            if (!*holder) return;
            holder->reset();
            gone = true;
        };
        if (inObserver) {
            own->setDisplayedFrameObserver(letGo);
            SampleBuffer still(Image::filled(4, 2, 1.0, 0.0, 0.0));
            still.setDisplayImmediately(true);
            own->enqueue(still);
        } else {
            own->flush(false, letGo);
        }
        ASSERT_TRUE(test::eventually([&] { return gone.load(); }));
        // The display's thread returns from the call; give it room to (wrongly) go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(SampleBufferDisplayTest, ADisplayImmediatelySampleShowsAtOnceWhateverTheTime) {
    // Rate 0 at time 0, then a sample of 2 s marked to display immediately.
    PacketReader later(asset, asset.requireFirstVideoTrack());
    later.setTimeRange(MediaTime(2, 1), MediaTime::positiveInfinity());
    ASSERT_TRUE(later.startReading());
    auto sample = later.copyNextSampleBuffer();
    ASSERT_TRUE(sample);
    sample->setDisplayImmediately(true);
    display->enqueue(*sample);
    ASSERT_TRUE(test::eventually([&] { return shownTime() == MediaTime(2, 1); }));

    // A still shows at once as well and carries its BGRA image.
    SampleBuffer still(Image::filled(4, 2, 1.0, 0.0, 0.0));
    still.setDisplayImmediately(true);
    display->enqueue(still);
    ASSERT_TRUE(test::eventually([&] { return display->displayedFrame() && display->displayedFrame()->image; }));
    const auto& image = *display->displayedFrame()->image;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.pixels[2], 255) << "red in BGRA";
}

TEST_F(SampleBufferDisplayTest, AnInjectedFailureFailsWithATextAndAFlushWithNewSamplesRendersAgain) {
    timebase->setRate(1.0);
    display->failNextDecode("decoder exploded");
    feed(1);
    ASSERT_TRUE(test::eventually([&] { return display->status() == SampleBufferDisplay::Status::failed; }));
    EXPECT_EQ(display->error(), "decoder exploded");
    EXPECT_TRUE(display->isReadyForMoreMediaData()) << "a failed display lets its client look";
    display->enqueue(*reader.copyNextSampleBuffer());  // dropped while failed

    display->flush(true);
    EXPECT_EQ(display->status(), SampleBufferDisplay::Status::unknown);
    EXPECT_FALSE(display->error());
    PacketReader again(asset, asset.requireFirstVideoTrack());
    ASSERT_TRUE(again.startReading());
    timebase->setTime(MediaTime::zero());
    auto first = *again.copyNextSampleBuffer();
    first.setDisplayImmediately(true);
    display->enqueue(first);
    ASSERT_TRUE(test::eventually([&] { return shownTime() == MediaTime::zero(); }));
    EXPECT_EQ(display->status(), SampleBufferDisplay::Status::rendering);

    display->requireFlush();
    EXPECT_TRUE(display->requiresFlushToResumeDecoding());
    display->flush();
    EXPECT_FALSE(display->requiresFlushToResumeDecoding());
}

TEST_F(SampleBufferDisplayTest, AnotherSizeAtAPassBoundaryReopensTheDecoderWithoutLosingAFrame) {
    const MediaAsset other(test::clip("small.mp4", 160, 90, 10, 1.0));
    PacketReader second(other, other.requireFirstVideoTrack());
    ASSERT_TRUE(second.startReading());
    // The last two frames of pass one (decoded from their key frame at 2 s), then pass two
    // retimed to follow at 3 s.
    std::vector<SampleBuffer> samples;
    while (auto sample = reader.copyNextSampleBuffer()) samples.push_back(std::move(*sample));
    timebase->setTime(MediaTime(28, 10));
    for (std::size_t i = 20; i < 30; ++i) {
        samples[i].setDecodeOnly(i < 28);
        display->enqueue(samples[i]);
    }
    for (int i = 0; i < 3; ++i) {
        auto sample = *second.copyNextSampleBuffer();
        display->enqueue(sample.retimed(sample.presentationTime() + MediaTime(3, 1), MediaTime::invalid(),
                                        sample.duration()));
    }
    timebase->setRate(1.0);
    // Nothing more is fed: every frame must come out of the decoders by itself.
    ASSERT_TRUE(test::eventually([&] { return shownTime() == MediaTime(28, 10); }));
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::eventually([&] { return shownTime() == MediaTime(29, 10); }))
        << "the old decoder gave up its last frame";
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::eventually([&] { return shownTime() == MediaTime(3, 1); }));
    EXPECT_EQ(display->displayedFrame()->width(), 160);
    EXPECT_EQ(display->status(), SampleBufferDisplay::Status::rendering);
}

}  // namespace
}  // namespace vividra::media
