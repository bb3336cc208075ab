// Applying videos on the system path: the model runs from a bundle "Vividra.app" on the
// default data folder with a wallpaper platform that has the path. The extension's
// container, the system wallpaper store (in a temporary home folder), the registration
// tool and the agent's restart tool are the test's; the tools are small scripts. The
// services' waits run on a scheduler of the test, moved on by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Skyloom/Model/SystemPathFixture.hpp"

using namespace vividra;
using namespace std::chrono_literals;
using vividra::test::ModelFixture;
using vividra::test::SystemPathTest;
using vividra::test::TempDir;
using vividra::test::secondScreen;
using vividra::test::storeShowing;
using vividra::test::videoRecord;
namespace fs = std::filesystem;
namespace plist = platform::plist;

TEST_F(SystemPathTest, AManualApplySelectsTheExtensionWhereTheStoreDoesNotServeIt) {
    const auto model = makeModel();
    // A manual apply (third argument true) to "all". The extension is registered with "-a" and its
    // path inside the bundle, and WallpaperAgent is restarted.
    model->apply(*model->wallpaper("11"), "all", true);
    ASSERT_TRUE(settle(*model));
    ASSERT_FALSE(model->message()) << model->message()->detail;

    EXPECT_EQ(toolLog("registrations"),
              "-a " + (fixture.bundleFolder / "Vividra.app" / LockScreenService::extensionBundlePath).string() + "\n");
    EXPECT_NE(toolLog("restarts").find("WallpaperAgent"), std::string::npos);
    const NativeDesktopConfiguration shared = configuration();
    // The published ID is the deployed video's ID, not the wallpaper key; the saved state still
    // names "11".
    const std::string videoID = shared.assignments.at(firstKey());
    EXPECT_EQ(shared.assignments, everyDisplay(videoID));
    EXPECT_TRUE(fs::is_directory(fixture.extension / "videos" / videoID)) << "the video was deployed";
    EXPECT_EQ(model->nativeDesktopDisplays(), (IDSet{firstKey(), secondKey()}));
    // The system path serves both displays, so the own engine opens no session.
    EXPECT_TRUE(model->engine().sessions().empty());
    EXPECT_EQ(model->state().assignments, everyDisplay("11"));
    EXPECT_EQ(model->toast(), "Aurora applied");
    EXPECT_TRUE(model->isApplied(*model->wallpaper("11")));
}

// An apply by the automation (third argument false) publishes the configuration for both displays.
// It runs neither tool and leaves the store byte-for-byte as it was.
TEST_F(SystemPathTest, AnAutomaticApplyPublishesButNeverTouchesTheStore) {
    const std::string storeBefore = platform::files::read(store());
    const auto model = makeModel();
    const WallpaperPlaylist playlist("6C2A2E1E-1111-4A4A-8B8B-000000000001", "Mix", {"11", "12"}, 60, false);
    PersistentState playing = model->state();
    playing.playlists = {playlist};
    playing.automation = AutomationMode::playlist;
    playing.activePlaylist = playlist.id;
    model->setState(playing);

    model->apply(*model->wallpaper("11"), "all", false);
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->message());
    EXPECT_EQ(toolLog("registrations"), "");
    EXPECT_EQ(toolLog("restarts"), "");
    EXPECT_EQ(platform::files::read(store()), storeBefore);
    EXPECT_EQ(configuration().assignments.size(), 2u);
    EXPECT_EQ(model->state().assignments, everyDisplay("11"));
    // Because the store was not touched, the toast asks the user to finish setup instead of saying
    // the wallpaper was applied.
    EXPECT_EQ(model->toast(), "Wallpaper ready \u2014 complete native desktop setup");
    EXPECT_EQ(model->state().automation, AutomationMode::playlist);
    // The playlist keeps running and a next wallpaper is queued.
    EXPECT_TRUE(model->queuedPlaylistID());
    EXPECT_FALSE(model->isApplied(*model->wallpaper("11"))) << "assigned, but the store does not serve it yet";
}

TEST_F(SystemPathTest, DisplaysTheStoreServesAlreadyNeedNoSelection) {
    // The store already shows the provider's choice, so the display counts as served and needs
    // neither registration nor restart.
    writeStore(storeShowing(std::string(NativeDesktopSelection::provider), NativeDesktopConfiguration::choiceID));
    const auto model = makeModel();
    PersistentState scheduled = model->state();
    scheduled.automation = AutomationMode::dayNight;
    model->setState(scheduled);

    model->apply(*model->wallpaper("12"), secondKey(), true);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(toolLog("registrations"), "");
    EXPECT_EQ(toolLog("restarts"), "");
    EXPECT_EQ(model->toast(), "Beach applied");
    // A manual apply ends the day/night automation.
    EXPECT_EQ(model->state().automation, AutomationMode::none);
    EXPECT_EQ(configuration().assignments.count(firstKey()), 0u) << "only the target display is published";
    // isApplied answers for the target display, so the second display is made the target before
    // checking.
    model->setTargetDisplay(secondKey());
    EXPECT_TRUE(model->isApplied(*model->wallpaper("12")));
}

TEST_F(SystemPathTest, AFailedRegistrationOrSelectionRecordsNothingAndLeavesTheOwnWindowsClosed) {
    // One run makes registration fail (a "refuse" marker for the tool), the other makes selection
    // fail (the store is removed). Each run first plays Beach in the own windows with the path
    // off.
    for (const bool selectionFails : {false, true}) {
        SCOPED_TRACE(selectionFails ? "selection" : "registration");
        fs::remove(tools / "registrations");
        const auto model = makeModel();
        // Beach plays in the own windows while the system path is switched off.
        PersistentState off = model->state();
        off.settings.nativeDesktopEnabled = false;
        model->setState(off);
        model->apply(*model->wallpaper("12"), "all", true);
        ASSERT_TRUE(settle(*model));
        // There is one own session per display.
        ASSERT_EQ(model->engine().sessions().size(), 2u);

        PersistentState on = model->state();
        on.settings.nativeDesktopEnabled = true;
        model->setState(on);
        if (selectionFails) {
            fs::remove(store());
        } else {
            tools.write("refuse", "");
        }
        model->apply(*model->wallpaper("11"), "all", true);
        ASSERT_TRUE(settle(*model));

        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Wallpaper could not be applied");
        // The tool's output "refused\n" is appended to the detail text.
        if (!selectionFails) EXPECT_EQ(model->message()->detail, "macOS could not register the wallpaper extension. refused\n");
        // The failed apply records nothing: assignments and history still name Beach.
        EXPECT_EQ(model->state().assignments, everyDisplay("12"));
        EXPECT_EQ(model->state().history, std::vector<std::string>{"12"});
        // The configuration published before the failure is left in place with two entries.
        EXPECT_EQ(configuration().assignments.size(), 2u) << "the configuration was published before";
        // The own windows made way for the extension and stay closed.
        EXPECT_TRUE(model->engine().sessions().empty());
        EXPECT_FALSE(model->operation());
        EXPECT_FALSE(model->applyingID());
        fs::remove(tools / "refuse");
        // The store is reset to show another provider's wallpaper, and the marker is removed, so
        // the next run starts like this one.
        writeStore(storeShowing("com.example.wallpaper.landscapes", "mountains"));
    }
}

TEST_F(SystemPathTest, StillsAndASwitchedOffPathTakeTheOwnEngineAndLeaveTheSystemAlone) {
    const auto model = makeModel();
    model->apply(*model->wallpaper("11"), firstKey(), true);
    ASSERT_TRUE(settle(*model));
    const NativeDesktopConfiguration published = configuration();
    const std::string storeBefore = platform::files::read(store());
    // The registrations log is cleared so that any later registration would show up.
    fs::remove(tools / "registrations");

    // A still image, also on a display the system path served before.
    Wallpaper still;
    // An import uses a negative key; its file lies under Imports with the same name.
    still.key = -7;
    still.title = "Meadow";
    still.categoryId = 100;
    still.localFilename = "-7.png";
    test::makeImage(dataRoot() / "Imports/-7.png", 64, 48, "green");
    PersistentState next = model->state();
    next.imports = {still};
    model->setState(next);
    model->apply(still, firstKey(), true);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->toast(), "Meadow applied");
    // The still goes to the desktop picture of that display, not to the extension.
    EXPECT_EQ(fixture.desktop.pictures.pictures.at(firstKey()).file, dataRoot() / "Imports/-7.png");

    // A video with the path switched off.
    next = model->state();
    next.settings.nativeDesktopEnabled = false;
    model->setState(next);
    model->apply(*model->wallpaper("12"), "all", true);
    ASSERT_TRUE(settle(*model));
    // With the path off, the video plays in two own sessions.
    EXPECT_EQ(model->engine().sessions().size(), 2u);
    EXPECT_EQ(model->toast(), "Beach applied");

    // Neither the still nor the switched-off video changed the published configuration, the store
    // or the registrations.
    EXPECT_EQ(configuration().assignments, published.assignments);
    EXPECT_EQ(platform::files::read(store()), storeBefore);
    EXPECT_EQ(toolLog("registrations"), "");
    EXPECT_FALSE(model->message());
}

TEST_F(SystemPathTest, AnApplyOvertakenDuringItsSelectionRecordsNothing) {
    const auto model = makeModel();
    // The "hold" marker keeps the first selection from finishing until it is removed.
    tools.write("hold", "");
    model->apply(*model->wallpaper("11"), "all", true);
    // The store has been rewritten and the agent is being restarted.
    ASSERT_TRUE(runServicesUntil([&] { return !toolLog("restarts").empty(); }));

    // This second apply runs while the first is held and finds the displays already served, so the
    // registration count stays at the first apply's single line.
    model->apply(*model->wallpaper("12"), "all", true);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->toast(), "Beach applied");
    const std::string registrations = toolLog("registrations");
    EXPECT_EQ(std::count(registrations.begin(), registrations.end(), '\n'), 1)
        << "the newer apply found the displays served and registered nothing";

    // The first selection ends now and finds its apply overtaken.
    fs::remove(tools / "hold");
    ASSERT_TRUE(runServicesUntilIdle());
    EXPECT_EQ(model->state().assignments, everyDisplay("12"));
    EXPECT_EQ(model->state().history, std::vector<std::string>{"12"});
    EXPECT_EQ(model->state().telemetryCounters.at("wallpapers_applied"), 1);
    EXPECT_EQ(model->toast(), "Beach applied");
    EXPECT_FALSE(model->message());
    EXPECT_EQ(model->nativeDesktopDisplays(), (IDSet{firstKey(), secondKey()}));
}

// A restore of "12" on every display deploys and publishes for both displays. It registers
// nothing, leaves the store alone and adds nothing to history.
TEST_F(SystemPathTest, ARestoreDeploysAndPublishesEachVideoDisplayAndTouchesNoStore) {
    const std::string storeBefore = platform::files::read(store());
    const auto model = makeModel();
    PersistentState saved = model->state();
    saved.assignments = everyDisplay("12");
    model->setState(saved);

    test::await(model->restoreAssignments());
    EXPECT_FALSE(model->message());
    const NativeDesktopConfiguration shared = configuration();
    ASSERT_EQ(shared.assignments.size(), 2u);
    const std::string videoID = shared.assignments.at(firstKey());
    EXPECT_EQ(shared.assignments, everyDisplay(videoID));
    EXPECT_TRUE(fs::is_directory(fixture.extension / "videos" / videoID));
    EXPECT_TRUE(model->engine().sessions().empty());
    EXPECT_EQ(toolLog("registrations"), "");
    EXPECT_EQ(platform::files::read(store()), storeBefore);
    EXPECT_EQ(model->state().assignments, everyDisplay("12"));
    EXPECT_TRUE(model->state().history.empty());
}

// The first display holds the still "-7" and the second holds the video "12". Switching on
// restores, then registers once and selects only the video's display.
TEST_F(SystemPathTest, SwitchingOnRestoresThenRegistersAndSelectsForTheVideoDisplaysOnly) {
    const auto model = makeModel();
    Wallpaper still;
    still.key = -7;
    still.title = "Meadow";
    still.categoryId = 100;
    still.localFilename = "-7.png";
    test::makeImage(dataRoot() / "Imports/-7.png", 64, 48, "green");
    PersistentState saved = model->state();
    saved.imports = {still};
    saved.assignments = {{firstKey(), "-7"}, {secondKey(), "12"}};
    saved.settings.nativeDesktopEnabled = false;
    model->setState(saved);

    model->setNativeDesktop(true);
    EXPECT_EQ(model->state().settings.nativeDesktopEnabled, std::optional<bool>(true));
    // The test first waits until some display is served, then until the services have nothing left
    // to do.
    ASSERT_TRUE(runServicesUntil([&] { return !model->nativeDesktopDisplays().empty(); }));
    ASSERT_TRUE(runServicesUntilIdle());

    EXPECT_FALSE(model->message()) << model->message()->detail;
    const std::string registrations = toolLog("registrations");
    EXPECT_EQ(std::count(registrations.begin(), registrations.end(), '\n'), 1);
    EXPECT_EQ(model->nativeDesktopDisplays(), IDSet{secondKey()}) << "the still's display is not selected";
    const NativeDesktopConfiguration shared = configuration();
    EXPECT_EQ(shared.assignments.size(), 1u);
    EXPECT_TRUE(shared.assignments.contains(secondKey()));
    // The still stays a desktop picture on the first display, and no own session is left for the
    // second.
    EXPECT_EQ(fixture.desktop.pictures.pictures.at(firstKey()).file, dataRoot() / "Imports/-7.png");
    EXPECT_FALSE(model->engine().sessions().contains(secondKey()));
    EXPECT_EQ(ModelFixture::repositoryState(*model).settings.nativeDesktopEnabled, std::optional<bool>(true));
}

// With no saved video, switching on only stores the setting; the twenty event-loop turns give any
// late work a chance to show.
TEST_F(SystemPathTest, SwitchingOnWithoutASavedVideoRegistersNothing) {
    const std::string storeBefore = platform::files::read(store());
    const auto model = makeModel();
    model->setNativeDesktop(true);
    ASSERT_TRUE(runServicesUntilIdle());
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();
    EXPECT_EQ(toolLog("registrations"), "");
    EXPECT_EQ(platform::files::read(store()), storeBefore);
    EXPECT_EQ(model->state().settings.nativeDesktopEnabled, std::optional<bool>(true));
    EXPECT_FALSE(model->message());
}

// After the path serves both displays, switching off reopens own windows for the saved videos. It
// leaves the configuration, the store and the registrations as they were.
TEST_F(SystemPathTest, SwitchingOffShowsTheSavedVideosInOwnWindowsAndLeavesTheSystemAsItWas) {
    const auto model = makeModel();
    model->apply(*model->wallpaper("11"), "all", true);
    ASSERT_TRUE(settle(*model));
    ASSERT_EQ(model->nativeDesktopDisplays(), (IDSet{firstKey(), secondKey()}));
    const NativeDesktopConfiguration published = configuration();
    const std::string storeBefore = platform::files::read(store());
    const std::string registrations = toolLog("registrations");

    model->setNativeDesktop(false);
    ASSERT_TRUE(runServicesUntil([&] { return model->engine().sessions().size() == 2; }));
    ASSERT_TRUE(runServicesUntilIdle());
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();

    EXPECT_EQ(model->state().settings.nativeDesktopEnabled, std::optional<bool>(false));
    // The store still names the extension, but the own windows stay open.
    EXPECT_EQ(model->engine().sessions().size(), 2u) << "the store still serves them, but the own windows stay";
    EXPECT_EQ(model->engine().sessions().at(firstKey())->wallpaperID, "11");
    EXPECT_EQ(configuration().assignments, published.assignments);
    EXPECT_EQ(platform::files::read(store()), storeBefore);
    EXPECT_EQ(toolLog("registrations"), registrations);
    EXPECT_FALSE(model->message());
}

// With the path off and "12" saved on every display, switching on and then at once applying a
// still to the first display stops the switch before it selects. Nothing is registered and the
// store is unchanged.
TEST_F(SystemPathTest, AnApplyRightAfterSwitchingOnStopsTheSwitchBeforeItSelects) {
    const std::string storeBefore = platform::files::read(store());
    const auto model = makeModel();
    Wallpaper still;
    still.key = -7;
    still.title = "Meadow";
    still.categoryId = 100;
    still.localFilename = "-7.png";
    test::makeImage(dataRoot() / "Imports/-7.png", 64, 48, "green");
    PersistentState saved = model->state();
    saved.imports = {still};
    saved.assignments = everyDisplay("12");
    saved.settings.nativeDesktopEnabled = false;
    model->setState(saved);

    model->setNativeDesktop(true);
    // A still on one display takes the own engine and leaves the store alone; the other
    // display keeps its saved video, which the switch would select without the apply.
    model->apply(still, firstKey(), true);
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(runServicesUntilIdle());
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();

    EXPECT_EQ(model->toast(), "Meadow applied");
    EXPECT_EQ(toolLog("registrations"), "");
    EXPECT_EQ(platform::files::read(store()), storeBefore);
    // Only the first display changes, to the still; the second keeps its saved video.
    EXPECT_EQ(model->state().assignments, (std::map<std::string, std::string>{{firstKey(), "-7"}, {secondKey(), "12"}}));
    EXPECT_FALSE(model->message());
}

// Each run starts with no registrations log; the second run also has the tool refuse.
TEST_F(SystemPathTest, TheSetupExplainsAtOnceThenRegistersOrReportsTheRefusal) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "registered");
        fs::remove(tools / "registrations");
        if (refused) tools.write("refuse", "");
        const auto model = makeModel();

        model->openNativeDesktopSetup();
        // The explanation message appears at once, before any registration has run.
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Keep your desktop animated");
        EXPECT_EQ(toolLog("registrations"), "") << "the explanation comes before the registration";

        ASSERT_TRUE(runServicesUntil([&] { return !toolLog("registrations").empty(); }));
        ASSERT_TRUE(runServicesUntilIdle());
        for (int turn = 0; turn < 20; ++turn) test::runOneTurn();
        ASSERT_TRUE(model->message());
        // Once the services have run, the explanation stays on success, or is replaced by the
        // failure title when the tool refuses.
        EXPECT_EQ(model->message()->title, refused ? "Could not prepare native desktop" : "Keep your desktop animated");
        fs::remove(tools / "refuse");
    }
}
