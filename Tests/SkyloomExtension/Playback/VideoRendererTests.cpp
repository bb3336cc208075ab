// The video renderer with real decoding of generated clips on a manual clock: seamless
// passes and variants, switches with a coalesced flush, recovery from decoder failures,
// the seamless rebuild, bounded track loads, stop and release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "RendererFixture.hpp"

namespace vividra::extension {
namespace {

using namespace rendererTest;
namespace fs = std::filesystem;
using media::MediaTime;
using Access = VideoRendererTestAccess;

// Each step expects the display at that many tenths of a second on a timeline that keeps rising,
// while the coded picture starts over every ten steps: at step 23 the time is 2.3 s and the
// picture is the clip's frame 3.
TEST_F(VideoRendererTest, PassesFollowEachOtherOnARisingTimelineWithoutAGapARepeatOrAFlush) {
    const auto clip = codedClip("coded.mp4");
    auto renderer = make(clip);
    startAndWait(*renderer);
    ASSERT_TRUE(showsAt(*renderer, 0, 0));
    auto generation = renderer->sampleBufferRenderer()->displayedGeneration();
    // Steps 1 to 44 cross the pass boundaries at 10, 20, 30 and 40, so four passes begin inside
    // this loop.
    for (int step = 1; step < 45; ++step) {
        ASSERT_TRUE(showsAt(*renderer, step, step)) << "at " << step << " tenths the display shows "
                                                    << shownTime(*renderer).description();
        EXPECT_EQ(codedTenths(*shown(*renderer)), step % 10) << "the picture of the pass's own moment";
        const auto now = renderer->sampleBufferRenderer()->displayedGeneration();
        // The generation must go up by exactly one per step. A repeated frame would leave it where
        // it was, and a dropped or doubled frame would move it by two or more.
        EXPECT_EQ(now, generation + 1) << "exactly one new frame per frame interval at " << step;
        generation = now;
    }
    // After 44 steps the timebase is past 4 s, so it is not reset to zero when a new pass begins.
    EXPECT_GT(renderer->timebase()->time(), MediaTime(4, 1)) << "the timebase keeps rising across passes";
    // A seamless hand-over from pass to pass leaves no rebuild, no flush and no synchronous reader
    // creation in the log.
    EXPECT_EQ(count("[recreatePlayback"), 0);
    EXPECT_EQ(count("flushing decoder"), 0);
    EXPECT_EQ(count("Next reader not ready"), 0) << "every pass was prepared one pass ahead";
    EXPECT_EQ(renderer->diagnosticAssetURL(), clip);
    renderer->stop();
}

// The selector is asked before each pass. It always returns the five-frames-a-second copy, so only
// the first pass reads the file the renderer was made with.
TEST_F(VideoRendererTest, AVariantTheSelectorPicksPlaysFromTheNextPassAndIsTheDiagnosticFile) {
    const auto full = codedClip("coded.mp4");
    const auto lower = codedClip("coded-5fps.mp4", 5);
    auto renderer = make(full);
    std::atomic<int> asked{0};
    renderer->setVariantSelector([&] {
        ++asked;
        return lower;
    });
    startAndWait(*renderer);
    for (int step = 0; step < 30; ++step) {
        // The first pass is the created file at ten frames a second; later ones the copy at five.
        const int inPass = step % 10;
        // The copy holds only even tenths, so an odd tenth shows the frame before it. At step 15,
        // inPass is 5 and 5 % 2 is 1, so the expected frame is 14. At step 14 it stays 14.
        const int expected = step < 10 ? step : step - inPass % 2;
        ASSERT_TRUE(showsAt(*renderer, step, expected)) << "at " << step << " tenths the display shows "
                                                        << shownTime(*renderer).description();
        EXPECT_EQ(codedTenths(*shown(*renderer)), expected % 10);
        // Step 15 lies in the second pass, which already reads the copy, so the diagnostic file
        // has switched to it.
        if (step == 15) EXPECT_EQ(renderer->diagnosticAssetURL(), lower);
    }
    EXPECT_EQ(shown(*renderer)->width(), 160);
    EXPECT_EQ(count("Switched variant: coded-5fps.mp4"), 1) << "the copy stays once chosen";
    // Thirty steps cover three passes, so the selector has been called at least three times.
    EXPECT_GE(asked.load(), 3) << "asked for every pass";
    // The copy is loaded once. Passes after its first one reuse it, and the original file never
    // needed a load.
    EXPECT_EQ(count("blocking-load START coded-5fps.mp4"), 1) << "the current file needs no load";
    renderer->stop();
}

// The selector only offers an audio file. Each pass turns it down and reads the clip again without
// a prepared reader, and the picture stays on schedule all the same.
TEST_F(VideoRendererTest, AVariantWithoutAVideoTrackIsPassedOverAndTheCurrentFileReadAgain) {
    const auto clip = codedClip("coded.mp4");
    const auto song = songFile();
    auto renderer = make(clip);
    renderer->setVariantSelector([song] { return song; });
    startAndWait(*renderer);
    for (int step = 0; step < 25; ++step) {
        ASSERT_TRUE(showsAt(*renderer, step, step));
        EXPECT_EQ(codedTenths(*shown(*renderer)), step % 10);
    }
    // Twenty-five steps cross the pass boundaries at 10 and 20, so each of these lines appears at
    // least twice.
    EXPECT_GE(count("No video track in variant: song.m4a"), 2);
    EXPECT_GE(count("Next reader not ready, creating synchronously"), 2);
    EXPECT_EQ(renderer->diagnosticAssetURL(), clip);
    renderer->stop();
}

// The cases run in order on one renderer, so each expected end carries over from the case before
// it.
TEST_F(VideoRendererTest, TheEndOfWhatWasEnqueuedOnlyRisesAndCountsMissingDurationsAsASixtieth) {
    auto renderer = make(codedClip("coded.mp4"));
    const media::SampleBuffer still(media::Image::filled(2, 2, 0, 0, 0));
    const auto at = [&](MediaTime time, MediaTime duration) {
        return still.retimed(time, MediaTime::invalid(), duration);
    };
    struct Case {
        const char* what;
        media::SampleBuffer sample;
        MediaTime end;
    };
    // Worked through: 0.1 + 0.1 gives 0.2. A zero or missing duration counts as 1/60, so 0.3 gives
    // 0.3 + 1/60 and 0.4 gives 0.4 + 1/60. A sample with no time leaves the end alone. 0.2 + 0.1 =
    // 0.3 is below the current end, so the end keeps its value.
    const Case cases[] = {
        {"a sample with its duration", at(tenths(1), tenths(1)), tenths(2)},
        {"a zero duration", at(tenths(3), MediaTime::zero()), tenths(3) + MediaTime(1, 60)},
        {"no duration", at(tenths(4), MediaTime::invalid()), tenths(4) + MediaTime(1, 60)},
        {"no presentation time", at(MediaTime::invalid(), tenths(50)), tenths(4) + MediaTime(1, 60)},
        {"an earlier sample (decode order)", at(tenths(2), tenths(1)), tenths(4) + MediaTime(1, 60)},
    };
    for (const auto& c : cases) EXPECT_EQ(Access::noteEnqueued(*renderer, c.sample), c.end) << c.what;
}

// A file without video is turned down, and a file equal to the current one is dropped as a
// duplicate. Neither flushes, and the timeline and the picture go on step for step.
TEST_F(VideoRendererTest, ASwitchToAFileWithoutVideoOrToTheSameFileLeavesPlaybackAlone) {
    const auto clip = codedClip("coded.mp4");
    const auto audio = songFile();
    auto renderer = make(clip);
    startAndWait(*renderer);
    for (int step = 0; step <= 5; ++step) ASSERT_TRUE(showsAt(*renderer, step, step));
    renderer->switchVideo(audio);
    renderer->switchVideo(clip);
    // Both switches are handled off the test thread, so the test waits for their log lines before
    // it moves on.
    ASSERT_TRUE(eventuallyLogged("no video track in song.m4a"));
    ASSERT_TRUE(eventuallyLogged("DEDUP: already on coded.mp4"));
    for (int step = 6; step < 16; ++step) {
        ASSERT_TRUE(showsAt(*renderer, step, step));
        EXPECT_EQ(codedTenths(*shown(*renderer)), step % 10);
    }
    EXPECT_EQ(count("flushing decoder"), 0);
    EXPECT_EQ(renderer->diagnosticAssetURL(), clip);
    renderer->stop();
}

// The four clips have distinct widths (192 for the last), so a picture's width tells which file it
// came from.
TEST_F(VideoRendererTest, ABurstOfSwitchesDuringAFlushPlaysOnlyTheLastFromItsStartAndKeepsThePictureUntilThen) {
    const auto first = codedClip("coded.mp4");
    const auto second = codedClip("coded-b.mp4", 10, 128, 72);
    const auto third = codedClip("coded-c.mp4", 10, 96, 54);
    const auto last = codedClip("coded-d.mp4", 10, 192, 108);
    auto renderer = make(first);
    startAndWait(*renderer);
    for (int step = 0; step <= 5; ++step) ASSERT_TRUE(showsAt(*renderer, step, step));

    // Every picture from here on, as the display changes it.
    std::mutex mutex;
    // The observer fills this list from the display's side and the test reads it, so the mutex
    // guards every access.
    std::vector<std::optional<media::VideoFrame>> pictures;
    const auto display = renderer->sampleBufferRenderer();
    // The callback holds the display only weakly, so it does not keep alive the display it is
    // registered on.
    display->setDisplayedFrameObserver([&, weak = std::weak_ptr(display)] {
        std::lock_guard lock(mutex);
        if (auto shown = weak.lock()) pictures.push_back(shown->displayedFrame());
    });
    // The three requests reach the queue together, while the first one's flush is in flight.
    std::promise<void> gate;
    // This blocks the renderer's queue until the gate opens, so the three switches below queue up
    // behind it and are then handled back to back.
    Access::queue(*renderer).async([opened = gate.get_future().share()] { opened.wait(); });
    renderer->switchVideo(second);
    renderer->switchVideo(third);
    renderer->switchVideo(last);
    gate.set_value();

    // The wait ends once the last file's 192-wide picture is on the display.
    ASSERT_TRUE(test::eventually([&] {
        const auto frame = shown(*renderer);
        return frame && frame->width() == 192;
    }));
    EXPECT_EQ(shownTime(*renderer), MediaTime::zero()) << "from its start";
    EXPECT_EQ(codedTenths(*shown(*renderer)), 0);
    {
        std::lock_guard lock(mutex);
        // Every picture recorded during the burst must be non-empty and must come from the first
        // or the last file. A width of 128 or 96 would mean a middle file reached the screen.
        for (const auto& picture : pictures) {
            ASSERT_TRUE(picture) << "the old picture stays until the new first frame";
            EXPECT_TRUE(picture->width() == 160 || picture->width() == 192) << "only the first and the last file show";
        }
    }
    // The second and third requests find the first one's flush still running and are merged. That
    // leaves two flushes: the first switch's and the restart to the last file.
    EXPECT_EQ(count("flush in flight → coalescing to latest"), 2);
    EXPECT_EQ(count("coalesced → restarting to coded-d.mp4"), 1);
    EXPECT_EQ(count("flushing decoder for"), 2);
    EXPECT_EQ(renderer->diagnosticAssetURL(), last);

    // It plays on from there.
    const auto base = scheduler.now() / std::chrono::milliseconds(100);
    for (int step = 1; step < 12; ++step) {
        ASSERT_TRUE(showsAt(*renderer, base + step, step));
        EXPECT_EQ(codedTenths(*shown(*renderer)), step % 10);
    }
    renderer->stop();
}

// One failed decode schedules a non-seamless rebuild after firstRecoveryDelay. That rebuild plays
// from time zero at rate 1.
TEST_F(VideoRendererTest, ADecoderFailureRebuildsFromTheStartAfterADelayAndAShownFrameEndsTheEpisode) {
    auto renderer = make(codedClip("coded.mp4"));
    startAndWait(*renderer);
    for (int step = 0; step <= 5; ++step) ASSERT_TRUE(showsAt(*renderer, step, step));

    renderer->sampleBufferRenderer()->failNextDecode("decoder exploded");
    // One frame interval lets the renderer reach the decode that has been set to fail.
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(eventuallyLogged("  [Renderer] Status failed: decoder exploded, recovering"));
    // The failure alone does not rebuild. The rebuild waits for the recovery delay.
    EXPECT_EQ(count("[recreatePlayback"), 0) << "the rebuild waits";
    scheduler.advance(VideoRenderer::firstRecoveryDelay);
    ASSERT_TRUE(eventuallyLogged("[recreatePlayback #" + std::to_string(renderer->debugID()) + "] seamless=false"));
    ASSERT_TRUE(test::eventually([&] { return shownTime(*renderer) == MediaTime::zero(); })) << "from time zero";
    EXPECT_EQ(renderer->timebase()->rate(), 1.0);
    const auto base = scheduler.now() / std::chrono::milliseconds(100);
    for (int step = 1; step <= 3; ++step) ASSERT_TRUE(showsAt(*renderer, base + step, step));

    // Frames were shown since: the next failure is a new episode with its own line.
    renderer->sampleBufferRenderer()->failNextDecode("decoder exploded");
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(eventuallyLogged("Status failed: decoder exploded, recovering", 2));
    scheduler.advance(VideoRenderer::firstRecoveryDelay);
    ASSERT_TRUE(eventuallyLogged("[recreatePlayback", 2));
    ASSERT_TRUE(test::eventually([&] { return shownTime(*renderer) == MediaTime::zero(); }));
    renderer->stop();
}

// The copy never decodes, so every rebuild fails. The delay doubles each time: firstRecoveryDelay,
// then twice that, then four times that.
TEST_F(VideoRendererTest, AFileThatNeverDecodesIsRebuiltThreeTimesThenHoldsItsPictureAndDoesNothingMore) {
    const auto good = codedClip("coded.mp4");
    auto renderer = make(undecodableCopy(good, "noise.mp4"), media::Image::filled(160, 90, 1.0, 0.0, 0.0));
    // The still image passed to make appears on the display before start is called.
    ASSERT_TRUE(test::eventually([&] {
        const auto frame = shown(*renderer);
        return frame && frame->image;
    })) << "the still is seeded";
    startAndWait(*renderer);
    ASSERT_TRUE(eventuallyLogged("Status failed:"));
    auto delay = VideoRenderer::firstRecoveryDelay;
    for (int rebuild = 1; rebuild <= VideoRenderer::maximumRecoveries; ++rebuild) {
        // One millisecond short of the delay, the rebuild count must not have moved; the last
        // millisecond triggers it.
        scheduler.advance(delay - std::chrono::milliseconds(1));
        EXPECT_EQ(count("[recreatePlayback"), rebuild - 1) << "not before its delay";
        scheduler.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(eventuallyLogged("[recreatePlayback", rebuild));
        // The last rebuild's failure logs the hold line below instead of another "failed again"
        // line.
        if (rebuild < VideoRenderer::maximumRecoveries) {
            ASSERT_TRUE(eventuallyLogged("Status failed again (" + std::to_string(rebuild)));
        }
        delay *= 2;
    }
    // Four failures in a row are the first one plus one for each of the three rebuilds.
    ASSERT_TRUE(eventuallyLogged("Decoding failed 4 times in a row; holding the last frame of noise.mp4"));
    // "Status failed again (" does not contain "Status failed:", so this counts only the episode's
    // opening line.
    EXPECT_EQ(count("Status failed:"), 1) << "one line for the episode";
    EXPECT_FALSE(Access::hasCurrentReader(*renderer));
    const auto logged = logText();
    // Sixty seconds later nothing is scheduled and the log has not grown, so the renderer has
    // really stopped trying.
    scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(scheduler.pending(), 0u) << "nothing is scheduled";
    EXPECT_EQ(logText(), logged) << "nothing more happens";
    ASSERT_TRUE(shown(*renderer));
    EXPECT_TRUE(shown(*renderer)->image) << "the still stays on the surface";

    // A switch plays again.
    renderer->switchVideo(good);
    ASSERT_TRUE(test::eventually([&] {
        const auto frame = shown(*renderer);
        return frame && frame->frame && codedTenths(*frame) == 0;
    }));
    renderer->stop();
}

// The clock moves 40 s while the rate is 0. The seamless rebuild then keeps the picture on screen,
// and playback goes on from it inside the same pass.
TEST_F(VideoRendererTest, ASeamlessRebuildInALaterPassGoesOnFromThePictureOnScreen) {
    // Paused in the third pass while its reader still reads (2.1 s), and once the reader has
    // moved on to the fourth pass ahead of the picture (2.4 s).
    for (const int pausedAt : {21, 24}) {
        SCOPED_TRACE("paused at " + std::to_string(pausedAt) + " tenths");
        auto renderer = make(codedClip("coded.mp4"));
        startAndWait(*renderer);
        auto base = scheduler.now() / std::chrono::milliseconds(100);
        for (int step = 0; step <= pausedAt; ++step) ASSERT_TRUE(showsAt(*renderer, base + step, step));
        // The display stops asking for data once it is full, so the readers have run ahead of the
        // picture before the pause.
        ASSERT_TRUE(test::eventually([&] { return !renderer->sampleBufferRenderer()->isReadyForMoreMediaData(); }))
            << "the display holds what it can";
        // A long pause: the rate drops to 0, time passes, then the readers are rebuilt.
        renderer->timebase()->setRate(0.0);
        scheduler.advance(std::chrono::seconds(40));
        Access::rebuild(*renderer, true);
        EXPECT_EQ(shownTime(*renderer), tenths(pausedAt)) << "the picture stays through the rebuild";
        // The pause shifted the clock. Base is recomputed so that base + pausedAt is the current
        // tenth, and each later step maps to the following clock tenth.
        base = scheduler.now() / std::chrono::milliseconds(100) - pausedAt;
        for (int step = pausedAt + 1; step < 36; ++step) {
            ASSERT_TRUE(showsAt(*renderer, base + step, step)) << "at " << step << " the display shows "
                                                               << shownTime(*renderer).description();
            // The pass goes on mid-clip: after a pause at 2.4 s, step 25 shows frame 5, not frame
            // 0.
            EXPECT_EQ(codedTenths(*shown(*renderer)), step % 10) << "the pass goes on where it was";
        }
        renderer->stop();
    }
    // Each loop ran one seamless rebuild, so there are two in all.
    EXPECT_EQ(count("seamless=true"), 2);
}

TEST_F(VideoRendererTest, ATrackLoadThatNeverAnswersGivesUpAtItsLimitOrWhenStopped) {
    const auto clip = codedClip("coded.mp4");
    const fs::path stuck = documents / "stuck.mp4";
    ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);  // opening it waits for a writer that never comes
    auto renderer = make(clip);
    startAndWait(*renderer);
    ASSERT_TRUE(showsAt(*renderer, 0, 0));

    renderer->switchVideo(stuck);
    ASSERT_TRUE(eventuallyLogged("blocking-load START stuck.mp4"));
    // Reaching trackLoadLimit ends the load with no track. The switch is then treated like a file
    // without video, and the current clip stays.
    scheduler.advance(VideoRenderer::trackLoadLimit);
    ASSERT_TRUE(eventuallyLogged("blocking-load DONE stuck.mp4 track=nil"));
    ASSERT_TRUE(eventuallyLogged("no video track in stuck.mp4"));
    EXPECT_EQ(renderer->diagnosticAssetURL(), clip);
    // One more frame interval must raise the generation, which shows the abandoned load left
    // playback running.
    const auto generation = renderer->sampleBufferRenderer()->displayedGeneration();
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(test::eventually([&] { return renderer->sampleBufferRenderer()->displayedGeneration() > generation; }))
        << "playback goes on";

    renderer->switchVideo(stuck);
    ASSERT_TRUE(eventuallyLogged("blocking-load START stuck.mp4", 2));
    // Stop runs on another thread while the second load is still blocked on the pipe. Ten seconds
    // bound how long the test waits for it.
    auto stopped = std::async(std::launch::async, [&] { renderer->stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "stop does not wait for the load";

    // Lets the abandoned loads end.
    const int writer = ::open(stuck.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    stopped.wait();
}

// Make throws for a file without video and adds no layer to the root. Each successful creation
// removes the still layer before it and adds a display layer and a still layer of its own.
TEST_F(VideoRendererTest, CreationPutsItsLayersOnTheRootAndStopTakesThemOff) {
    const auto clip = codedClip("coded.mp4");
    try {
        make(songFile());
        ADD_FAILURE() << "a file without a video track makes no renderer";
    } catch (const media::MediaError& error) {
        EXPECT_STREQ(error.what(), "No video track found in song.m4a");
        EXPECT_EQ(error.code(), 259);
    }
    EXPECT_EQ(root->sublayers().size(), 0u) << "a failed creation leaves no layer";

    // This still layer, added by hand, stands for one left over from an earlier renderer.
    auto earlier = layers::Layer::make();
    earlier->setName(VideoRenderer::stillFrameLayerName);
    root->addSublayer(earlier);
    auto first = make(clip);
    auto second = make(clip, std::make_shared<media::Image>());
    EXPECT_EQ(second->debugID(), first->debugID() + 1);
    const auto layers = root->sublayers();
    // The second renderer removed the first one's still, leaving the first display, the second
    // display and the second still on top.
    ASSERT_EQ(layers.size(), 3u) << "each renderer removed the still layer before it";
    EXPECT_EQ(layers[0], first->displayLayer());
    EXPECT_EQ(layers[1], second->displayLayer());
    EXPECT_EQ(layers[2]->name(), VideoRenderer::stillFrameLayerName) << "on top";
    EXPECT_EQ(second->displayLayer()->frame(), (layers::Rect{{0, 0}, {320, 180}}));
    EXPECT_EQ(layers[2]->opacity(), 0.0);
    // The first renderer got no image and the second got an image with no pixels, and neither
    // seeds a still.
    EXPECT_EQ(count("No still to seed (stillImage present: false)"), 1);
    EXPECT_EQ(count("No still to seed (stillImage present: true)"), 1) << "an image without pixels";

    startAndWait(*second);
    ASSERT_TRUE(showsAt(*second, 0, 0));
    bool refused = false;
    // Draining the queue first means the stop below starts only once all earlier work on that
    // queue has run.
    Access::queue(*second).sync([] {});
    std::promise<void> done;
    // Stop called on the renderer's own queue would wait on itself, so it throws SyncOnOwnQueue
    // instead.
    Access::queue(*second).async([&] {
        try {
            second->stop();
        } catch (const SerialQueue::SyncOnOwnQueue&) {
            refused = true;
        }
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_TRUE(refused) << "stop on the renderer's own queue would wait for ever";

    second->stop();
    EXPECT_EQ(root->sublayers().size(), 1u) << "both of its layers are off the root";
    std::atomic<int> calls{0};
    // A start after stop still calls its completion exactly once, and the sync makes sure it has
    // run before the count is read.
    second->start([&] { ++calls; });
    ASSERT_TRUE(eventuallyLogged("aborted — already stopped"));
    Access::queue(*second).sync([] {});
    EXPECT_EQ(calls.load(), 1);
    first->stop();
}

// Once the renderer is released, the display shows only what it already holds. Its generation and
// the scheduler then stay still.
TEST_F(VideoRendererTest, AReleasedRendererStopsFeedingItsDisplay) {
    auto renderer = make(codedClip("coded.mp4"));
    startAndWait(*renderer);
    for (int step = 0; step <= 3; ++step) ASSERT_TRUE(showsAt(*renderer, step, step));
    const auto display = renderer->sampleBufferRenderer();
    renderer.reset();
    // What the display already holds still shows; nothing comes after it.
    scheduler.advance(std::chrono::seconds(3));
    // The condition is never true, so this simply lets other threads run for 50 ms between the two
    // clock steps.
    test::eventually([&] { return false; }, std::chrono::milliseconds(50));
    scheduler.advance(std::chrono::seconds(3));
    const auto generation = display->displayedGeneration();
    // Four frames (0 to 3) were shown, and the display holds at most defaultHighWaterMark more, so
    // no frame at or beyond that tenth can have been given to it.
    EXPECT_LT(display->displayedFrame()->time, tenths(3 + 1 + static_cast<int>(media::SampleBufferDisplay::defaultHighWaterMark)));
    scheduler.advance(std::chrono::seconds(10));
    EXPECT_EQ(display->displayedGeneration(), generation);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(VideoRendererStillTest, AStillBecomesAOneFrameSampleAtTimeZero) {
    const auto sample = makeStillSampleBuffer(media::Image::filled(1, 1, 0.0, 0.0, 1.0));
    ASSERT_TRUE(sample);
    ASSERT_TRUE(sample->image());
    EXPECT_EQ(sample->image()->width, 1);
    EXPECT_EQ(sample->image()->height, 1);
    // The blue component 1.0 fills the first byte of BGRA, followed by green 0, red 0 and alpha
    // 255.
    EXPECT_EQ(sample->image()->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255})) << "BGRA";
    EXPECT_EQ(sample->presentationTime(), MediaTime::zero());
    EXPECT_FALSE(sample->duration().isValid());
    EXPECT_FALSE(sample->decodeTime().isValid());

    // An image with no pixels gives no sample.
    EXPECT_FALSE(makeStillSampleBuffer(std::make_shared<media::Image>()));
    // A 4 × 4 BGRA image needs 64 bytes; cut to 10, its rows no longer fit, so no sample is made.
    auto short_ = std::make_shared<media::Image>(*media::Image::filled(4, 4, 1, 1, 1));
    short_->pixels.resize(10);
    EXPECT_FALSE(makeStillSampleBuffer(short_)) << "rows that do not fit the bytes";
}

}  // namespace
}  // namespace vividra::extension
