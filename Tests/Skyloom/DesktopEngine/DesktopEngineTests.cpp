// Applying wallpapers with the desktop engine over fake screens, windows, players and
// desktop pictures: the prepare, first-frame wait, commit and cleanup rules.
#include <gtest/gtest.h>

#include "Platform/Logging/Log.hpp"
#include "Media/MediaFailure.hpp"
#include "Media/VideoFrames.hpp"
#include "Skyloom/DesktopEngine/EngineFixture.hpp"
#include "WallpaperCore/Support/Uuid.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
using platform::DisplayScreen;
using test::image;
using test::left;
using test::right;
using test::video;

// Adds nothing to EngineFixture, so each test gets a fresh engine over new fakes, with the sample
// video copied as a.mp4, b.mp4 and c.mp4 into its own folder.
class DesktopEngineTest : public test::EngineFixture {};

TEST_F(DesktopEngineTest, AVideoPlaysOnEveryScreenBehindItsStillAndFadesIn) {
    // The recorder is shared across the process, so it is reset first; the counts of apply and
    // commit samples below are then only this apply's.
    PerformanceRecorder::shared().reset();
    // display-2 starts with a picture of its own, so its options below show that the apply wrote
    // over it.
    pictures.pictures["display-2"] = {"/pictures/old.jpg", {}};
    apply(video(7), "a.mp4", {left, right});

    // right has no UUID, so its session is keyed by display number as "display-2" rather than by
    // UUID.
    ASSERT_EQ(engine->sessions().size(), 2U);
    const auto& session = *engine->sessions().at(*left.uuid);
    EXPECT_EQ(session.wallpaperID, "7");
    EXPECT_TRUE(engine->sessions().contains("display-2"));
    ASSERT_EQ(windows.created.size(), 2U);
    EXPECT_EQ(windows.created[0]->frame, left.frame);
    EXPECT_EQ(windows.created[1]->frame, right.frame);
    EXPECT_TRUE(windows.created[0]->shown && windows.created[0]->raised);
    // Muted at the settings' volume 0, playing at the settings' speed.
    EXPECT_TRUE(players.created[0]->muted);
    EXPECT_EQ(session.player->rate(), 1.0F);
    // Each screen's desktop picture becomes the still made from the video, so the desktop shows
    // that frame behind the fading window.
    EXPECT_EQ(pictures.pictures.at(*left.uuid).file, still("a.mp4"));
    EXPECT_EQ(pictures.pictures.at("display-2").options, DesktopEngine::pictureOptions());
    // One still serves both screens because they play the same file.
    EXPECT_EQ(stillRequests(), 1U);
    EXPECT_TRUE(jpeg::headerSize(still("a.mp4")));
    EXPECT_EQ(PerformanceRecorder::shared().samples(PerformanceSpan::desktopApply).size(), 1U);
    ASSERT_EQ(PerformanceRecorder::shared().samples(PerformanceSpan::desktopCommit).size(), 1U);
    EXPECT_TRUE(PerformanceRecorder::shared().samples(PerformanceSpan::desktopCommit)[0].succeeded);

    // Both windows reaching alpha 1.0 is the fade-in finishing; runUntil turns the event loop
    // until then or gives up.
    ASSERT_TRUE(test::runUntil([&] { return windows.created[0]->alpha == 1.0 && windows.created[1]->alpha == 1.0; }));
}

TEST_F(DesktopEngineTest, APicturesOptionsAreReadAndSetBackWithIt) {
    const platform::DesktopPictureOptions fitted{.imageScaling = 1, .allowClipping = true};
    // A screen with no picture record has no options to read.
    EXPECT_EQ(engine->desktopPictureOptions(left), std::nullopt);
    pictures.pictures[*left.uuid] = {"/pictures/left.jpg", fitted};
    EXPECT_EQ(engine->desktopPictureOptions(left), fitted);

    // right has no UUID, so the write lands under its "display-2" key.
    engine->setDesktopPicture("/pictures/other.jpg", right, fitted);
    EXPECT_EQ(pictures.pictures.at("display-2").file, "/pictures/other.jpg");
    EXPECT_EQ(engine->desktopPictureOptions(right), fitted);
    // Without options the write stores the default ones, not the earlier fitted ones.
    engine->setDesktopPicture("/pictures/plain.jpg", right);
    EXPECT_EQ(engine->desktopPictureOptions(right), platform::DesktopPictureOptions{});
    // Setting pictures directly opens no session.
    EXPECT_TRUE(engine->sessions().empty());
}

TEST_F(DesktopEngineTest, ANewVideoReplacesTheSessionOnlyAfterItsFade) {
    apply(video(1), "a.mp4", {left});
    // awaitFade(1) waits until exactly one window is open, which is after the first fade has
    // finished.
    awaitFade(1);
    const auto first = windows.created[0];
    const auto firstPlayer = players.created[0];

    apply(video(2), "b.mp4", {left});
    // Committed: the new session holds the display, the old one plays on during the fade.
    EXPECT_EQ(engine->sessions().at(*left.uuid)->wallpaperID, "2");
    EXPECT_FALSE(first->closed);
    EXPECT_TRUE(firstPlayer->playing);
    // The open count drops from two back to one only once the old window closes after the new one
    // has faded in.
    awaitFade(1);
    EXPECT_TRUE(first->closed && first->destroyed);
    EXPECT_FALSE(firstPlayer->playing);
    // Not looping as well as not playing: the old player is stopped, not paused with its loop
    // kept.
    EXPECT_FALSE(firstPlayer->looping);
    EXPECT_EQ(windows.created[1]->alpha, 1.0);
}

TEST_F(DesktopEngineTest, TheSameVideoAgainLeavesThePictureButReplacesTheSession) {
    apply(video(1), "a.mp4", {left});
    apply(video(1), "a.mp4", {left});
    // The second apply makes the same still path, which is already the picture, so only one write
    // happens.
    EXPECT_EQ(pictures.writes.size(), 1U);
    awaitFade(1);
    EXPECT_EQ(engine->sessions().at(*left.uuid)->window->frame(), left.frame);
    EXPECT_TRUE(windows.created[0]->closed);
    EXPECT_FALSE(windows.created[1]->closed);
}

// Writing left succeeds before display-2 is refused, so left must be put back, options included.
TEST_F(DesktopEngineTest, ARefusedPictureRestoresTheScreensChangedBeforeAndKeepsEverySession) {
    apply(video(1), "a.mp4", {left, right});
    awaitFade(2);
    // Non-default options on left let the restore be checked beyond the file path.
    pictures.pictures[*left.uuid] = {"/pictures/left.jpg", {.imageScaling = 1, .allowClipping = false}};
    pictures.pictures["display-2"] = {"/pictures/right.jpg", {}};
    pictures.refused.insert("display-2");
    // Reset after the first apply, so sample 0 of each span below belongs to the failed apply.
    PerformanceRecorder::shared().reset();

    EXPECT_THROW(apply(video(2), "b.mp4", {left, right}), platform::DesktopPictureError);

    EXPECT_EQ(pictures.pictures.at(*left.uuid).file, "/pictures/left.jpg");
    EXPECT_EQ(pictures.pictures.at(*left.uuid).options.imageScaling, 1);
    EXPECT_EQ(pictures.pictures.at("display-2").file, "/pictures/right.jpg");
    EXPECT_EQ(engine->sessions().at(*left.uuid)->wallpaperID, "1");
    EXPECT_EQ(engine->sessions().at("display-2")->wallpaperID, "1");
    // The two open windows are the first apply's; the failed apply's windows, created third and
    // fourth, are closed.
    EXPECT_EQ(windows.open(), 2U);
    EXPECT_TRUE(windows.created[2]->closed && windows.created[3]->closed);
    EXPECT_FALSE(PerformanceRecorder::shared().samples(PerformanceSpan::desktopCommit).at(0).succeeded);
    EXPECT_FALSE(PerformanceRecorder::shared().samples(PerformanceSpan::desktopApply).at(0).succeeded);
}

TEST_F(DesktopEngineTest, APicturesOptionsAreReadAndSetWithIt) {
    // With no picture record the optional is empty, so it tests false.
    EXPECT_FALSE(engine->desktopPictureOptions(left));
    const platform::DesktopPictureOptions options{.imageScaling = 2, .allowClipping = true};
    engine->setDesktopPicture("/pictures/left.jpg", left, options);
    EXPECT_EQ(pictures.pictures.at(*left.uuid).file, "/pictures/left.jpg");
    EXPECT_EQ(engine->desktopPictureOptions(left), options);
    EXPECT_EQ(engine->desktopPicture(left), "/pictures/left.jpg");
    // The desktop's own options: the default ones.
    engine->setDesktopPicture("/pictures/plain.jpg", left);
    EXPECT_EQ(engine->desktopPictureOptions(left), platform::DesktopPictureOptions{});
    pictures.refused.insert("display-2");
    // A refused screen also throws from setDesktopPicture itself, not only from an apply.
    EXPECT_THROW(engine->setDesktopPicture("/pictures/right.jpg", right, options), platform::DesktopPictureError);
}

TEST_F(DesktopEngineTest, AVideoWithoutAFrameKeepsTheCurrentWallpaper) {
    apply(video(1), "a.mp4", {left});
    awaitFade(1);

    struct Case {
        const char* name;
        bool fail;
    };
    // The two ways a video gives no first frame: its player fails at creation, or it never becomes
    // ready.
    for (const Case c : {Case{"a failed player", true}, Case{"a player never ready", false}}) {
        SCOPED_TRACE(c.name);
        // Players are not ready at creation, so the apply must wait for a first frame that never
        // comes.
        players.readyAtCreation = false;
        players.failAtCreation = c.fail;
        const double began = clock.monotonic();
        const auto running = start(video(2), "broken.mp4", {left});
        finish(running);
        try {
            std::rethrow_exception(*running.error);
        } catch (const MediaFailure& failure) {
            EXPECT_EQ(failure.kind(), MediaFailure::Case::invalid);
            EXPECT_STREQ(failure.what(), DesktopEngine::frameFailureText);
        }
        // Only the never-ready case is held to the full firstFrameDeadline on the scheduler clock;
        // the failed player is not.
        if (!c.fail) EXPECT_GE(clock.monotonic() - began, DesktopEngine::firstFrameDeadline);
        EXPECT_EQ(engine->sessions().at(*left.uuid)->wallpaperID, "1");
        // The first apply's window is the only one open; each iteration's own window, the last one
        // created, is destroyed.
        EXPECT_EQ(windows.open(), 1U);
        EXPECT_TRUE(windows.created.back()->destroyed);
    }
}

TEST_F(DesktopEngineTest, ASupersededOrCancelledApplyClosesItsWindowsAndChangesNothing) {
    apply(video(1), "a.mp4", {left});
    awaitFade(1);
    // The write count before both aborted applies, to show that neither writes a picture.
    const auto writes = pictures.writes.size();

    // isCurrent turns false while the first frames are awaited.
    players.readyAtCreation = false;
    // isCurrent reads this flag; it turns false right after the start, while the player is not yet
    // ready, so the apply is waiting on first frames.
    bool current = true;
    auto superseded = start(video(2), "b.mp4", {left}, [&] { return current; });
    current = false;
    // Readiness lets the apply move past its wait to the isCurrent check, which now fails and ends
    // it as Cancelled.
    players.created.back()->ready = true;
    finish(superseded);
    EXPECT_THROW(std::rethrow_exception(*superseded.error), platform::Cancelled);

    // The calling task is cancelled while the still is being made.
    players.readyAtCreation = true;
    std::stop_source stop;
    auto cancelled = start(video(3), "c.mp4", {left}, {}, stop.get_token());
    // One turn lets the apply reach still-making before the stop is requested.
    test::runOneTurn();
    stop.request_stop();
    finish(cancelled);
    EXPECT_THROW(std::rethrow_exception(*cancelled.error), platform::Cancelled);

    EXPECT_EQ(pictures.writes.size(), writes);
    EXPECT_EQ(engine->sessions().at(*left.uuid)->wallpaperID, "1");
    EXPECT_EQ(windows.open(), 1U);
}

// A player that takes long to start (the renderer helper, the core's start) holds the
// apply, not the caller: the apply's start returns at once, and a stop meanwhile closes
// the window it opened.
TEST_F(DesktopEngineTest, ASlowPlayerStartLeavesTheCallerFreeAndACancelClosesItsWindow) {
    apply(video(1), "a.mp4", {left});
    awaitFade(1);

    // Holds every player start until release, so the apply cannot get past its first player.
    players.hold();
    auto applying = start(video(2), "b.mp4", {left, right});
    // start returned while the apply is unfinished: the held start blocks the apply, not the
    // caller.
    EXPECT_FALSE(*applying.done);
    EXPECT_EQ(players.waiting(), 1U);
    // The held player is waiting, not yet among the created ones.
    EXPECT_EQ(players.created.size(), 1U);  // only the first apply's player
    players.release();
    finish(applying);
    EXPECT_FALSE(*applying.error);
    // One player from the first apply plus one each for left and right.
    EXPECT_EQ(players.created.size(), 3U);
    EXPECT_EQ(engine->sessions().at(DesktopEngine::screenID(right))->wallpaperID, "2");
    const auto writes = pictures.writes.size();

    players.hold();
    std::stop_source stop;
    auto cancelled = start(video(3), "c.mp4", {left}, {}, stop.get_token());
    // Asserted so that the last created window is surely the one the held apply opened.
    ASSERT_EQ(players.waiting(), 1U);
    const auto window = windows.created.back();
    // The stop comes before the release, so the player start completes only after the apply is
    // already cancelled.
    stop.request_stop();
    players.release();
    finish(cancelled);
    ASSERT_TRUE(*cancelled.error);
    EXPECT_THROW(std::rethrow_exception(*cancelled.error), platform::Cancelled);
    // The cancelled apply's player was never added to the created players.
    EXPECT_EQ(players.created.size(), 3U);
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(engine->sessions().at(*left.uuid)->wallpaperID, "2");
    EXPECT_EQ(pictures.writes.size(), writes);
}

TEST_F(DesktopEngineTest, AFailedStillEndsTheApplyWithItsError) {
    // The players show frames; the still store cannot read the file, or finds no frame in it.
    test::makeCorruptFile(folder / "corrupt.mp4");
    // A missing file fails when the still is made, with the filesystem error passed through; a
    // file with no frame fails with FrameError.
    EXPECT_THROW(apply(video(1), "missing.mp4", {left}), std::filesystem::filesystem_error);
    EXPECT_THROW(apply(video(1), "corrupt.mp4", {left}), FrameError);
    EXPECT_TRUE(engine->sessions().empty());
    // Each failed apply had opened one window before its still failed, and both were closed.
    EXPECT_EQ(windows.created.size(), 2U);
    EXPECT_EQ(windows.open(), 0U);
    EXPECT_TRUE(pictures.writes.empty());
    // No still was made, so the still folder was never created.
    EXPECT_FALSE(std::filesystem::exists(stillFolder));
}

TEST_F(DesktopEngineTest, AStillImageStopsTheVideoAtOnceAndBecomesThePicture) {
    PerformanceRecorder::shared().reset();
    apply(video(1), "a.mp4", {left, right});
    awaitFade(2);
    pictures.refused.insert("display-2");

    // image() has zero duration, so it is applied as a still image.
    EXPECT_THROW(apply(image(5), "photo.png", {left, right}), platform::DesktopPictureError);
    // The first screen changed at once and keeps the change; the second is as it was.
    EXPECT_EQ(pictures.pictures.at(*left.uuid).file, folder / "photo.png");
    EXPECT_EQ(pictures.pictures.at(*left.uuid).options, DesktopEngine::pictureOptions());
    EXPECT_FALSE(engine->sessions().contains(*left.uuid));
    EXPECT_TRUE(windows.created[0]->closed);
    EXPECT_TRUE(engine->sessions().contains("display-2"));
    // The only still request is the earlier video apply's.
    EXPECT_EQ(stillRequests(), 1U);  // an image needs no still

    // A superseded still-image request changes nothing.
    EXPECT_THROW(apply(image(6), "other.png", {right}, [] { return false; }), platform::Cancelled);
    EXPECT_TRUE(engine->sessions().contains("display-2"));
}

TEST_F(DesktopEngineTest, AVideoForNoScreenStillMakesItsStillAndSucceeds) {
    // An empty target list still makes the still but opens no window and writes no picture.
    apply(video(1), "a.mp4", {});
    EXPECT_TRUE(jpeg::headerSize(still("a.mp4")));
    EXPECT_TRUE(windows.created.empty());
    EXPECT_TRUE(pictures.writes.empty());
}

TEST_F(DesktopEngineTest, APictureNotReadBackIsNotedOnce) {
    platform::LogCapture log;
    // The picture fake reports no picture on read-back, so the engine falls back to its own record
    // on each screen but notes this only once.
    pictures.readBackAbsent = true;
    apply(video(1), "a.mp4", {left, right});
    int notes = 0;
    for (const auto& entry : log.entries())
        if (entry.message == "desktopImageURL did not yet reflect the write; using the app's own record") {
            ++notes;
            EXPECT_EQ(entry.category, "Desktop");
        }
    EXPECT_EQ(notes, 1);
}

TEST(DesktopEngineScreenIDTest, TheDisplayUuidElseTheDisplayNumber) {
    // left carries a UUID, which is returned as the ID; right has none, so its display number is
    // used; a default screen has number 0.
    EXPECT_EQ(DesktopEngine::screenID(left), "4C4C4544-0000-8000-8000-000000000001");
    EXPECT_EQ(DesktopEngine::screenID(right), "display-2");
    EXPECT_EQ(DesktopEngine::screenID(DisplayScreen{}), "display-0");

    // An EDID gives the same UUID every time; anything shorter or without the header none.
    std::string edid(128, '\x11');
    // Replaces the first 8 bytes with the EDID header, leaving the rest of the 128-byte block as
    // filler.
    edid.replace(0, 8, std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8));
    const auto uuid = platform::displayUuid(edid);
    ASSERT_TRUE(uuid.has_value());
    // Bytes past the first 128 do not change the UUID.
    EXPECT_EQ(uuid, platform::displayUuid(edid + std::string(128, '\x22')));
    EXPECT_EQ(uuid->size(), 36U);
    // Index 14 is the first character of the third group in the 8-4-4-4-12 layout, which is the
    // UUID version digit.
    EXPECT_EQ((*uuid)[14], '8');
    EXPECT_EQ(*uuid, uuid::canonical(*uuid));
    // Byte 20 lies inside the first block, so changing it changes the UUID.
    edid[20] = 'x';
    EXPECT_NE(platform::displayUuid(edid), uuid);
    // 127 bytes fall short of a full block, so there is no UUID.
    EXPECT_FALSE(platform::displayUuid(edid.substr(0, 127)));
    EXPECT_FALSE(platform::displayUuid(std::string(128, '\0')));
}

}  // namespace
}  // namespace vividra
