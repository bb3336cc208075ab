// Applying a wallpaper with the own engine over fake displays: the screens it reaches,
// what it records and shows, its failures, a newer apply taking over, and stopping the
// automation and fetching the next playlist wallpaper. Originals are real videos made by
// ffmpeg in the resources' "Seed".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Media/MediaFailure.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;
using namespace std::chrono_literals;
using vividra::test::ModelFixture;
using vividra::test::TempDir;
namespace fs = std::filesystem;

namespace {

Json videoRecord(std::int64_t key, const std::string& title) {
    Json record = test::wallpaperRecord(key, title);
    record["duration_seconds"] = 2.0;
    return record;
}

using vividra::test::secondScreen;

// Each test gets a fresh fixture whose constructor seeds the catalogue, two originals, a corrupt
// file, two screens and a saved state. Tests that change the desktop pictures or the saved state
// do so before they call makeModel.
class AppModelApplyTest : public testing::Test {
protected:
    // Aurora (11) and Beach (12) have their originals in "Seed"; Broken (14) has a file
    // no player opens; Remote (15) has no original anywhere and no catalogue entry.
    AppModelApplyTest() {
        // Pipe (16) gets no file here. Only the FIFO test creates its original, so in every other
        // test it is just a catalogue entry.
        fixture.setCatalog({videoRecord(11, "Aurora"), videoRecord(12, "Beach"), videoRecord(14, "Broken"),
                            videoRecord(15, "Remote"), videoRecord(16, "Pipe")});
        fs::create_directories(fixture.resources / "Seed");
        // Aurora and Beach get copies of the same shared clip, so both are playable originals.
        for (const char* name : {"Seed/11.mp4", "Seed/12.mp4"}) fs::copy_file(test::sharedClip(), fixture.resources / name);
        // Broken's original exists but is corrupt, which lets an apply reach the player and fail
        // there instead of in delivery.
        test::makeCorruptFile(fixture.resources / "Seed/14.mp4");
        // Keeps the fixture's first screen and adds secondScreen, so the target "all" reaches two
        // displays.
        fixture.desktop.screens.set({fixture.desktop.screens.screens().front(), secondScreen});
        PersistentState saved;
        // Saved before any model exists, so each model loads with telemetry consent granted. The
        // tests below read the wallpapers_applied counter.
        saved.settings.telemetryConsent = TelemetryConsent::granted;
        StateRepository(fixture.data.path()).save(saved);
    }

    std::unique_ptr<AppModel> makeModel() { return fixture.makeModel(); }

    // Dereferences the lookup unchecked, so callers pass only ids from the catalogue above.
    static Wallpaper find(const AppModel& model, const std::string& id) { return *model.wallpaper(id); }

    // Runs the event loop until the running apply has ended.
    static void settle(const AppModel& model) {
        // Both the active flag and the progress text must be clear. The wait is bounded by
        // runUntil's default limit.
        ASSERT_TRUE(test::runUntil([&] { return !model.activeOperation() && !model.operation(); }));
    }

    // Screen keys come from DesktopEngine::screenID, the same keys used in sessions, assignments
    // and previousDesktops.
    std::string firstKey() const { return DesktopEngine::screenID(fixture.desktop.screens.screens().front()); }
    static std::string secondKey() { return DesktopEngine::screenID(secondScreen); }

    static std::int64_t applied(const AppModel& model) {
        const auto& counters = model.state().telemetryCounters;
        const auto found = counters.find("wallpapers_applied");
        // A counter that was never written reads as 0, so a model that applied nothing compares
        // equal to 0 instead of throwing.
        return found == counters.end() ? 0 : found->second;
    }

    // Resolves of originals that have ended, in any test.
    static std::size_t resolves() {
        // The recorder is process-wide and keeps samples from earlier tests, so tests compare a
        // before and after count rather than an absolute one.
        return PerformanceRecorder::shared().samples(PerformanceSpan::originalResolve).size();
    }
    ModelFixture fixture;
};

}  // namespace

TEST_F(AppModelApplyTest, AManualApplyPlaysOnEveryScreenAndRecordsItOnce) {
    // The first screen shows a picture of its own before; the second shows none known.
    fixture.desktop.pictures.pictures[firstKey()] = {fs::path("/srv/Pictures/Old Sunset.jpg"), {}};
    const auto model = makeModel();
    // The automation is set to dayNight first, only so the test can show that a manual apply
    // resets it to none.
    PersistentState playing = model->state();
    playing.automation = AutomationMode::dayNight;
    model->setState(playing);

    // The last argument true marks a manual apply. The automatic apply in the playlist test passes
    // false and keeps the automation.
    model->apply(find(*model, "11"), "all", true);
    // The progress text, applyingID and active flag are already set when apply returns, before the
    // event loop runs. The rest finishes on the loop.
    EXPECT_EQ(model->operation(), "Preparing Aurora\u2026");
    EXPECT_EQ(model->applyingID(), "11");
    EXPECT_TRUE(model->activeOperation());
    settle(*model);

    for (const std::string& key : {firstKey(), secondKey()}) {
        ASSERT_TRUE(model->engine().sessions().contains(key)) << key;
        EXPECT_EQ(model->engine().sessions().at(key)->wallpaperID, "11");
        EXPECT_EQ(model->state().assignments.at(key), "11");
    }
    // Only the first screen has an entry, because the second had no known picture. The stored
    // value is a file URL with the space percent-encoded, for example "Old Sunset.jpg" becomes
    // "Old%20Sunset.jpg".
    EXPECT_EQ(model->state().previousDesktops,
              (std::map<std::string, std::string>{{firstKey(), "file:///srv/Pictures/Old%20Sunset.jpg"}}));
    EXPECT_EQ(model->state().history.front(), "11");
    EXPECT_EQ(applied(*model), 1) << "counted once for two displays";
    EXPECT_EQ(model->state().automation, AutomationMode::none) << "a manual apply stops the automation";
    EXPECT_EQ(model->toast(), "Aurora applied");
    EXPECT_FALSE(model->applyingID());
    EXPECT_FALSE(model->message());
    // The saved repository state must equal the in-memory state, so the apply persisted everything
    // it recorded.
    EXPECT_EQ(ModelFixture::repositoryState(*model), model->state());
    EXPECT_TRUE(model->isApplied(find(*model, "11")));
    EXPECT_FALSE(model->isApplied(find(*model, "12")));
}

// The apply may have downloaded an original: it rescans the library and keeps it under
// the limit before it confirms.
TEST_F(AppModelApplyTest, AnApplyRescansTheLibraryAndEnforcesTheLimit) {
    const auto model = makeModel();
    for (const char* id : {"21", "22", "23"}) {
        const fs::path file = fixture.data / "Downloads" / (std::string(id) + ".mp4");
        fs::create_directories(file.parent_path());
        std::ofstream(file).close();
        // Each download is sized to exactly 2,000,000,000 bytes, 6,000,000,000 for the three.
        fs::resize_file(file, 2'000'000'000);
    }
    model->apply(find(*model, "11"), "all", true);
    settle(*model);
    // The result equals two of the three downloads, 2 × 2,000,000,000, so one download was removed
    // during the apply to meet the limit.
    EXPECT_EQ(model->storageOriginalBytes(), 4'000'000'000);
    EXPECT_EQ(model->downloaded().size(), 5u) << "two downloads and the three shipped originals";
    EXPECT_EQ(model->toast(), "Aurora applied");
}

TEST_F(AppModelApplyTest, TheTargetChoosesTheScreens) {
    const auto model = makeModel();
    EXPECT_EQ(model->targetScreens("all").size(), 2u);
    // A display key selects just that screen.
    EXPECT_EQ(model->targetScreens(secondKey()), ScreenList{secondScreen});
    EXPECT_TRUE(model->targetScreens("display-9").empty());
    // Target matching is exact: "ALL" is not "all" and selects nothing, like an unknown key.
    EXPECT_TRUE(model->targetScreens("ALL").empty());

    // Without a target the display chosen in the interface counts; other displays keep
    // their assignments.
    model->apply(find(*model, "11"), "all", true);
    settle(*model);
    model->setTargetDisplay(secondKey());
    // With std::nullopt the apply uses the display set by setTargetDisplay, so only the second
    // screen moves to 12.
    model->apply(find(*model, "12"), std::nullopt, true);
    settle(*model);
    EXPECT_EQ(model->state().assignments,
              (std::map<std::string, std::string>{{firstKey(), "11"}, {secondKey(), "12"}}));
    EXPECT_TRUE(model->isApplied(find(*model, "12")));
    model->setTargetDisplay("display-9");
    // isApplied checks the display chosen in the interface, so choosing an unconnected one makes
    // it false even though 12 still plays on the second screen.
    EXPECT_FALSE(model->isApplied(find(*model, "12"))) << "a display that is not connected";
}

TEST_F(AppModelApplyTest, AnUnknownDisplayIsReportedAndEndsTheRunningOperation) {
    const auto model = makeModel();
    const auto before = resolves();
    model->apply(find(*model, "11"), "all", true);
    // The handle is copied before the second apply, so the test can check the first task's
    // cancellation after operationTask is cleared.
    const TaskHandle running = *model->operationTask();
    const auto generation = model->restorationGeneration();

    // The unknown display is detected at once, without the event loop running.
    model->apply(find(*model, "12"), "display-9", true);
    // The failing apply still advances restorationGeneration, by two from the value right after
    // the first apply.
    EXPECT_EQ(model->restorationGeneration(), generation + 2);
    EXPECT_TRUE(running.isCancelled());
    EXPECT_FALSE(model->operationTask());
    EXPECT_FALSE(model->activeOperation());
    EXPECT_FALSE(model->operation());
    EXPECT_FALSE(model->applyingID());
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Display unavailable");
    EXPECT_EQ(model->message()->detail, "Connect the selected display or choose All Displays.");

    // The cancelled apply ends at its first step and records nothing.
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();
    // An unchanged count shows the cancelled task stopped before resolving Aurora's original.
    EXPECT_EQ(resolves(), before) << "the cancelled apply still resolved its original";
    EXPECT_TRUE(model->engine().sessions().empty());
    EXPECT_TRUE(model->state().assignments.empty());
    EXPECT_EQ(model->message()->title, "Display unavailable");
}

TEST_F(AppModelApplyTest, ASecondApplyTakesOverFromTheFirst) {
    const auto model = makeModel();
    model->apply(find(*model, "11"), "all", true);
    // The second apply starts before the first has run at all. The progress text already names
    // Beach.
    model->apply(find(*model, "12"), "all", true);
    EXPECT_EQ(model->operation(), "Preparing Beach\u2026");
    settle(*model);
    // The first apply's task has ended too by the time the second has shown its wallpaper.
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();

    EXPECT_EQ(model->state().assignments,
              (std::map<std::string, std::string>{{firstKey(), "12"}, {secondKey(), "12"}}));
    // History holds only 12, so the overtaken apply recorded nothing.
    EXPECT_EQ(model->state().history, std::vector<std::string>{"12"});
    EXPECT_EQ(applied(*model), 1);
    EXPECT_EQ(model->toast(), "Beach applied");
    EXPECT_FALSE(model->message());
}

TEST_F(AppModelApplyTest, AFailureIsReportedAndRecordsNothing) {
    const struct {
        const char* id;
        std::string detail;
    } cases[] = {
        {"15", DeliveryError::unavailable().what()},
        {"14", mediaFailureText::cannotPlay},
    };
    for (const auto& c : cases) {
        // Each case builds its own model over the same fixture, so state from one case cannot
        // carry into the next.
        const auto model = makeModel();
        model->apply(find(*model, c.id), "all", true);
        settle(*model);
        ASSERT_TRUE(model->message()) << c.id;
        EXPECT_EQ(model->message()->title, "Wallpaper could not be applied");
        EXPECT_EQ(model->message()->detail, c.detail);
        EXPECT_TRUE(model->engine().sessions().empty());
        EXPECT_TRUE(model->state().assignments.empty());
        EXPECT_TRUE(model->state().previousDesktops.empty());
        EXPECT_TRUE(model->state().history.empty());
        EXPECT_EQ(applied(*model), 0);
        EXPECT_FALSE(model->toast());
        EXPECT_FALSE(model->applyingID());
    }
}

// An original that is a FIFO (nothing ever writes to it) fails the apply at once with
// the file system's words; the wallpaper playing before plays on.
TEST_F(AppModelApplyTest, AFifoOriginalFailsAtOnceAndThePreviousWallpaperPlaysOn) {
    const auto model = makeModel();
    model->apply(find(*model, "11"), "all", true);
    settle(*model);
    // Two sessions playing 11 are required first, so the test can show that they survive the
    // failed apply.
    ASSERT_EQ(model->engine().sessions().size(), 2u);

    const fs::path fifo = fixture.resources / "Seed/16.mp4";
    // The pipe is made at the path where Pipe's original is looked up in "Seed", after Aurora is
    // already playing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    model->apply(find(*model, "16"), "all", true);
    // The wait is capped at 5 s, so a reader blocked on the pipe cannot stall the test for the
    // default limit.
    const bool ended = test::runUntil([&] { return !model->activeOperation() && !model->operation(); }, 5s);
    if (!ended) {  // let a blocked reader go, so the test fails instead of hanging
        // Opening the write end releases a reader blocked in open. With O_NONBLOCK the open fails
        // at once when no reader is waiting, hence the check before close.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        settle(*model);
    }
    ASSERT_TRUE(ended) << "the apply waited on the FIFO";
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Wallpaper could not be applied");
    // Only the phrase "not a regular file" is matched; the rest of the detail comes from the file
    // system.
    EXPECT_NE(model->message()->detail.find("not a regular file"), std::string::npos) << model->message()->detail;
    for (const std::string& key : {firstKey(), secondKey()}) {
        ASSERT_TRUE(model->engine().sessions().contains(key)) << key;
        EXPECT_EQ(model->engine().sessions().at(key)->wallpaperID, "11");
        EXPECT_EQ(model->state().assignments.at(key), "11");
    }
}

TEST_F(AppModelApplyTest, AStillImageIsNotProbedAndBecomesTheDesktopPicture) {
    Wallpaper still;
    // The still's key is negative and its file is named after the key, "-7.png", under Imports.
    still.key = -7;
    still.title = "Meadow";
    still.categoryId = 100;
    still.localFilename = "-7.png";
    test::makeImage(fixture.data / "Imports/-7.png", 64, 48, "green");
    // Loads the state the fixture constructor saved, so consent and the rest are kept, and adds
    // the import before any model reads it.
    PersistentState saved = StateRepository(fixture.data.path()).load().state.value();
    saved.imports = {still};
    StateRepository(fixture.data.path()).save(saved);
    const auto model = makeModel();

    // The import is passed directly, because find looks only at the model's own lookup.
    model->apply(still, "all", true);
    settle(*model);
    EXPECT_EQ(model->toast(), "Meadow applied");
    // The image file itself becomes the first screen's desktop picture, not a still made from a
    // video.
    EXPECT_EQ(fixture.desktop.pictures.pictures.at(firstKey()).file, fixture.data / "Imports/-7.png");
    EXPECT_EQ(model->state().assignments.at(secondKey()), "-7");
}

TEST_F(AppModelApplyTest, ALaterApplyKeepsThePictureRememberedByTheFirst) {
    fixture.desktop.pictures.pictures[firstKey()] = {fs::path("/srv/first.jpg"), {}};
    const auto model = makeModel();
    model->apply(find(*model, "11"), firstKey(), true);
    settle(*model);
    // The first apply must have replaced the desktop picture. Otherwise the check below could pass
    // without a picture ever being remembered.
    ASSERT_NE(fixture.desktop.pictures.pictures.at(firstKey()).file, fs::path("/srv/first.jpg"))
        << "the engine made a still of the video the desktop picture";
    model->apply(find(*model, "12"), firstKey(), true);
    settle(*model);
    // The second apply leaves the remembered picture alone. It keeps /srv/first.jpg rather than
    // the still that the first apply set.
    EXPECT_EQ(model->state().previousDesktops.at(firstKey()), "file:///srv/first.jpg");
    // History is newest first, and each of the two applies is counted.
    EXPECT_EQ(model->state().history, (std::vector<std::string>{"12", "11"}));
    EXPECT_EQ(applied(*model), 2);
}

TEST_F(AppModelApplyTest, AnApplyOutlivingItsModelEndsQuietly) {
    auto model = makeModel();
    const auto before = resolves();
    model->apply(find(*model, "11"), "all", true);
    // The model is destroyed while its apply is still queued on the event loop.
    model.reset();
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();
    // No resolve finished after the model went away, and no assignment reached the saved state.
    EXPECT_EQ(resolves(), before);
    EXPECT_TRUE(StateRepository(fixture.data.path()).load().state.value().assignments.empty());
}

TEST_F(AppModelApplyTest, AnAutomaticApplyKeepsThePlaylistAndQueuesItsNextWallpaper) {
    const auto model = makeModel();
    PersistentState playing = model->state();
    // The playlist lists 12 before 11, so its first id differs from the catalogue order.
    const WallpaperPlaylist playlist("6C2A2E1E-1111-4A4A-8B8B-000000000001", "Mix", {"12", "11"}, 60, false);
    playing.playlists = {playlist};
    playing.automation = AutomationMode::playlist;
    playing.activePlaylist = playlist.id;
    model->setState(playing);

    // An automatic apply, marked by false, keeps the playlist mode and its active playlist.
    model->apply(find(*model, "12"), "all", false);
    settle(*model);
    EXPECT_EQ(model->toast(), "Beach applied");
    EXPECT_EQ(model->state().automation, AutomationMode::playlist);
    EXPECT_EQ(model->state().activePlaylist, playlist.id);
    // Nothing was scheduled by the automation yet, so the queue starts at the first id.
    EXPECT_EQ(model->queuedPlaylistID(), "12");
    // A fetch of the queued wallpaper is running and can be cancelled.
    ASSERT_TRUE(model->prefetchTask());

    // A manual apply stops the automation and drops the queued wallpaper and its fetch.
    const TaskHandle fetch = *model->prefetchTask();
    int saves = 0;
    // Counts calls of the menu callback. The test treats each call as one saved change of the
    // state.
    model->setMenuChanged([&] { ++saves; });
    model->stopAutomation();
    EXPECT_TRUE(fetch.isCancelled());
    EXPECT_FALSE(model->prefetchTask());
    EXPECT_FALSE(model->queuedPlaylistID());
    EXPECT_EQ(model->state().automation, AutomationMode::none);
    EXPECT_FALSE(model->state().activePlaylist);
    EXPECT_FALSE(model->hasAutomationTimer());
    EXPECT_EQ(saves, 2) << "two changes of the state, each saved";
    // The cancelled fetch ends at the next turns of the event loop.
    for (int turn = 0; turn < 5; ++turn) test::runOneTurn();
    // The automation is already off here, yet both values are written again.
    model->stopAutomation();
    EXPECT_EQ(saves, 4) << "stopping again still writes both values";
}

TEST_F(AppModelApplyTest, NothingIsQueuedWithoutARunningPlaylistThatNamesAKnownWallpaper) {
    const auto model = makeModel();
    const WallpaperPlaylist unknown("6C2A2E1E-1111-4A4A-8B8B-000000000002", "Gone", {"999"}, 60, false);
    const WallpaperPlaylist empty("6C2A2E1E-1111-4A4A-8B8B-000000000003", "Empty", {}, 60, false);
    const struct {
        AutomationMode mode;
        std::optional<std::string> active;
    } cases[] = {
        {AutomationMode::none, unknown.id},
        {AutomationMode::playlist, std::nullopt},
        {AutomationMode::playlist, "6C2A2E1E-1111-4A4A-8B8B-00000000000F"},
        {AutomationMode::playlist, unknown.id},
        {AutomationMode::playlist, empty.id},
    };
    for (const auto& c : cases) {
        PersistentState next = model->state();
        next.playlists = {unknown, empty};
        next.automation = c.mode;
        next.activePlaylist = c.active;
        // The state is set before each prefetch, so every case starts from its own mode and active
        // id.
        model->setState(next);
        model->prefetchNextPlaylist();
        EXPECT_FALSE(model->queuedPlaylistID()) << c.active.value_or("none");
    }
}
