// The delivery check's second half run in process on the fake desktop against the
// loopback HTTPS delivery service: browsing, the download-limit and eviction fixtures,
// the apply of the downloaded original, the relaunch and the removal; then one fault at a time,
// entries at the fixtures' names and a user's file at their folders' among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Media/MediaFailure.hpp"
#include "Skyloom/DeliveryCheck/DeliveryCheckFixture.hpp"
#include "Skyloom/DeliveryCheck/DeliveryCheckRun.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/UserFile.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

using namespace vividra;
using test::DeliveryCheckFixture;
namespace fs = std::filesystem;

namespace {

// These are the records that follow the first ten in a full run, in report order.
const std::vector<std::string>& storageNames() {
    static const std::vector<std::string> names = {
        "browsing-downloads-nothing", "download-limit-evicts-the-unsaved",
        "download-limit-never-takes-a-saved-wallpaper", "eviction-protects-playing-preview",
        "original-download-progress", "downloaded-wallpaper-applied", "original-byte-integrity",
        "download-outside-signed-bundle", "warm-selection-reuses-original", "failed-download-keeps-current-wallpaper",
        "relaunch-restores-downloaded-wallpaper", "removing-wallpaper-keeps-offline-original"};
    return names;
}

// Returns the names from `first` to the end. If `first` is absent, `find` yields `end()` and the
// result is empty.
std::vector<std::string> namesAfter(const std::vector<std::string>& names, const std::string& first) {
    const auto found = std::ranges::find(names, first);
    return {found, names.end()};
}

}  // namespace

TEST(DeliveryCheckStorage, EveryCheckOfTheRunPassesAndLeavesTheOriginalAsTheOnlyDownload) {
    DeliveryCheckFixture fixture;
    // Holding the original back by one byte lets `check()` see the download in progress before
    // letting it go.
    fixture.holdOriginal();
    const auto model = fixture.makeModel();
    EXPECT_TRUE(fixture.check(*model)) << fixture.printed;

    std::vector<std::string> expected = test::originAndPreviewNames();
    expected.insert(expected.end(), storageNames().begin(), storageNames().end());
    EXPECT_EQ(fixture.names(), expected);
    for (const auto& record : fixture.records()) EXPECT_TRUE(record.pass) << record.name << ": " << record.detail;
    EXPECT_EQ(fixture.recordNamed("browsing-downloads-nothing").detail,
              "4 of the largest wallpapers viewed (up to 900 bytes); Zero KB written");
    EXPECT_EQ(fixture.recordNamed("download-limit-evicts-the-unsaved").detail,
              "600 MB in three originals, one saved, under a 300 MB limit -> 209.7 MB left");
    EXPECT_EQ(fixture.recordNamed("download-limit-never-takes-a-saved-wallpaper").detail,
              "200 MB saved under a 50 MB limit");

    // What the run leaves: the check wallpaper saved, the default limit, no assignment, the
    // original alone in "Downloads", no eviction fixture.
    const PersistentState saved = test::ModelFixture::repositoryState(*model);
    EXPECT_EQ(saved.favorites, std::set<std::string>{"101"});
    // The limit is back at 5'000'000'000 bytes after the run.
    EXPECT_EQ(saved.settings.downloadLimitBytes, 5'000'000'000);
    EXPECT_TRUE(saved.assignments.empty());
    std::vector<std::string> downloads;
    // Only the top level of `Downloads` is listed, and it must hold the original's file alone.
    for (const auto& entry : fs::directory_iterator(fixture.data / "Downloads")) {
        downloads.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(downloads, std::vector<std::string>{fixture.assets.original.filename()});
    // The eviction fixture preview is gone and no engine session remains.
    EXPECT_FALSE(fs::exists(fixture.data / "Cache/Previews/eviction-fixture.mp4"));
    EXPECT_TRUE(model->engine().sessions().empty());
}

// The sparse originals and the old preview are made beside their names and renamed over
// them: an entry already there is replaced, never written through or waited on.
TEST(DeliveryCheckStorage, EntriesAtTheFixturesNamesAreReplacedNeverWrittenThroughOrWaitedOn) {
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        DeliveryCheckFixture fixture;
        fixture.holdOriginal();
        test::PlantedEntries planted;
        std::vector<fs::path> names;
        // The planted paths are the three other wallpapers' originals in `Downloads` plus the
        // eviction preview, in that order.
        for (const char* id : {"201", "202", "203"}) {
            names.push_back(fixture.data / "Downloads" / fixture.others.at(id).original.filename());
        }
        names.push_back(fixture.data / "Cache/Previews/eviction-fixture.mp4");
        for (const fs::path& name : names) planted.plant(name, kind);
        const auto model = fixture.makeModel();
        // The result is not checked here; what matters is how the planted entries fared.
        fixture.check(*model);

        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
        if (kind == test::Planted::folder) {
            // A fixture cannot take a folder's place: the run ends there, and says why.
            EXPECT_EQ(fixture.names().back(), "delivery-integration");
            EXPECT_NE(fixture.records().back().detail.find(names[0].string()), std::string::npos)
                << fixture.records().back().detail;
            for (const fs::path& name : names) EXPECT_TRUE(fs::is_directory(name)) << name;
            // Skips the file-kind checks below.
            continue;
        }
        for (const char* check : {"download-limit-evicts-the-unsaved", "download-limit-never-takes-a-saved-wallpaper",
                                  "eviction-protects-playing-preview"}) {
            EXPECT_TRUE(fixture.recordNamed(check).pass) << check << ": " << fixture.recordNamed(check).detail;
        }
        // Each fixture was a file of its own, removed again by the run.
        for (const fs::path& name : names) EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
    }
}

// A user's file where a fixture's folder belongs stays as it was: the folder cannot be made
// and the run ends there, saying why.
TEST(DeliveryCheckStorage, AUsersFileAtAFixturesFolderStaysAndEndsTheRun) {
    // Each folder gets a fresh fixture with a user's file placed at the folder's path.
    for (const char* folder : {"Downloads", "Cache/Previews"}) {
        SCOPED_TRACE(folder);
        DeliveryCheckFixture fixture;
        fixture.holdOriginal();
        const test::UserFile file(fixture.data / folder);
        const auto model = fixture.makeModel();
        EXPECT_FALSE(fixture.check(*model));

        EXPECT_TRUE(file.unchanged()) << file.describe();
        // The assertion stops the test before `back()` is called on an empty list.
        ASSERT_FALSE(fixture.names().empty());
        EXPECT_EQ(fixture.names().back(), "delivery-integration");
        EXPECT_NE(fixture.records().back().detail.find(file.path().string()), std::string::npos)
            << fixture.records().back().detail;
    }
}

TEST(DeliveryCheckStorage, WithoutEnforcementTheUnsavedFixturesStay) {
    DeliveryCheckFixture fixture;
    // With no limit enforced, the eviction check fails with more left. The saved-wallpaper check
    // still passes, and the originals of 202 and 203 stay.
    fixture.arguments = {"Vividra", "--energy"};  // a diagnostic run enforces no limit
    const auto model = fixture.makeModel();
    fixture.check(*model);
    const auto evicts = fixture.recordNamed("download-limit-evicts-the-unsaved");
    EXPECT_FALSE(evicts.pass);
    EXPECT_EQ(evicts.detail, "600 MB in three originals, one saved, under a 300 MB limit -> 629.1 MB left");
    EXPECT_TRUE(fixture.recordNamed("download-limit-never-takes-a-saved-wallpaper").pass);
    for (const char* id : {"202", "203"}) {
        EXPECT_TRUE(fs::exists(fixture.data / "Downloads" / fixture.others.at(id).original.filename())) << id;
    }
}

TEST(DeliveryCheckStorage, TwoOtherWallpapersGetNoLimitFixture) {
    DeliveryCheckFixture fixture;
    // With 203 erased and the catalogue rewritten, only two others remain. Neither limit fixture
    // is made, so `eviction-protects-playing-preview` directly follows browsing.
    fixture.others.erase("203");
    fixture.writeCatalogue();
    fixture.holdOriginal();
    const auto model = fixture.makeModel();
    PersistentState before = model->state();
    before.favorites = {"202"};
    // This state is set before the run: favourite 202 and a 123 MB limit. The run must keep the
    // limit and add 101 to the favourites.
    before.settings.downloadLimitBytes = 123'000'000;
    model->setState(before);
    fixture.check(*model);
    const auto names = fixture.names();
    EXPECT_EQ(namesAfter(names, "browsing-downloads-nothing").at(1), "eviction-protects-playing-preview");
    EXPECT_TRUE(fixture.recordNamed("eviction-protects-playing-preview").pass);
    // Neither remaining other's original is left in `Downloads`.
    for (const char* id : {"201", "202"}) {
        EXPECT_FALSE(fs::exists(fixture.data / "Downloads" / fixture.others.at(id).original.filename())) << id;
    }
    // The limit stays; the favourites are the ones before plus the check wallpaper.
    const PersistentState saved = test::ModelFixture::repositoryState(*model);
    EXPECT_EQ(saved.settings.downloadLimitBytes, 123'000'000);
    EXPECT_EQ(saved.favorites, (std::set<std::string>{"101", "202"}));
}

TEST(DeliveryCheckStorage, AHiddenFileInDownloadsIsCountedAsWritten) {
    DeliveryCheckFixture fixture;
    // A 1000-byte hidden file at the top level counts and makes "1 KB written". The 5000 bytes in
    // the sub-folder would have raised that total had they been counted.
    fixture.data.write("Downloads/.partial", std::string(1000, 'h'));
    fixture.data.write("Downloads/inner/deeper.mp4", std::string(5000, 'd'));  // sub-folders are not entered
    fixture.holdOriginal();
    const auto model = fixture.makeModel();
    fixture.check(*model);
    const auto browsing = fixture.recordNamed("browsing-downloads-nothing");
    EXPECT_FALSE(browsing.pass);
    EXPECT_TRUE(browsing.detail.ends_with("); 1 KB written")) << browsing.detail;
}

TEST(DeliveryCheckStorage, WithoutScreensTheApplyFailsAndTheRunEndsOnTheMissingOriginal) {
    DeliveryCheckFixture fixture;
    // This empties the screens of the fixture's main desktop, not the relaunch one, so the first
    // apply already fails.
    fixture.desktop.screens.set({});
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    const auto names = fixture.names();
    // After the progress record come only the failed apply and the closing record.
    EXPECT_EQ(namesAfter(names, "original-download-progress"),
              (std::vector<std::string>{"original-download-progress", "downloaded-wallpaper-applied",
                                        "delivery-integration"}));
    // Without `holdOriginal`, no progress is seen, and the run ends because the original was not
    // downloaded.
    EXPECT_FALSE(fixture.recordNamed("original-download-progress").pass);
    const auto applied = fixture.recordNamed("downloaded-wallpaper-applied");
    EXPECT_FALSE(applied.pass);
    EXPECT_EQ(applied.detail, "Connect the selected display or choose All Displays.");
    EXPECT_EQ(fixture.records().back().detail, mediaFailureText::notDownloaded);
}

TEST(DeliveryCheckStorage, TheFolderTestNeedsTheSeparator) {
    const fs::path downloads = "/data/Downloads";
    // Only a path strictly below the folder passes. `Downloads-old` shares the text prefix but not
    // the separator, and the folder itself is not inside itself.
    EXPECT_TRUE(DeliverySelfCheck::liesInside("/data/Downloads/a.mp4", downloads));
    EXPECT_FALSE(DeliverySelfCheck::liesInside("/data/Downloads-old/a.mp4", downloads));
    EXPECT_FALSE(DeliverySelfCheck::liesInside("/data/Downloads", downloads));
    EXPECT_FALSE(DeliverySelfCheck::liesInside("/data/Media/a.mp4", downloads));
}

TEST(DeliveryCheckRelaunch, ARelaunchWithoutScreensFailsItsCheckAndTheRemovalIsStillRecorded) {
    DeliveryCheckFixture fixture;
    // The second engine made comes from `blind`, so the relaunched model has no screens. Its check
    // fails while the removal check still runs and comes last.
    fixture.relaunchWithoutScreens = true;
    fixture.holdOriginal();
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_FALSE(fixture.recordNamed("relaunch-restores-downloaded-wallpaper").pass);
    EXPECT_TRUE(fixture.recordNamed("removing-wallpaper-keeps-offline-original").pass);
    EXPECT_EQ(fixture.records().back().name, "removing-wallpaper-keeps-offline-original");
}

TEST(DeliveryCheckRelaunch, ARunStoppedAfterTheApplyGivesTheEarlierPictureBackAndReportsItsInterruption) {
    DeliveryCheckFixture fixture;
    const test::TempDir pictures;
    // This earlier picture is recorded for the first screen; the stop must put it back after the
    // apply replaced it.
    const fs::path earlier = test::makeImage(pictures / "earlier.png", 16, 9);
    const platform::DisplayScreen screen = fixture.desktop.screens.screens().front();
    fixture.desktop.pictures.pictures[DesktopEngine::screenID(screen)] = {earlier, {}};
    fixture.holdOriginal();
    std::stop_source stop;
    // Passing the token in `options` is how the run sees the stop.
    fixture.options.stop = stop.get_token();
    const auto model = fixture.makeModel();
    // The stop is requested only once no apply is running and 101 is assigned to a screen.
    EXPECT_FALSE(fixture.check(*model, [&](AppModel& running) {
        // The apply has shown the wallpaper and ended: the run waits for its next look.
        if (!running.applyingID() &&
            std::ranges::any_of(running.state().assignments, [](const auto& entry) { return entry.second == "101"; }))
            stop.request_stop();
    }));
    // What the apply changed is put back.
    EXPECT_EQ(fixture.desktop.pictures.pictures.at(DesktopEngine::screenID(screen)).file, earlier);
    EXPECT_TRUE(model->state().assignments.empty());
    EXPECT_TRUE(model->engine().sessions().empty());
    // The report holds the records made before the stop, at most up to the apply's, and
    // ends with the interruption.
    std::vector<std::string> names = fixture.names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "run-interrupted");
    names.pop_back();
    std::vector<std::string> reached = test::originAndPreviewNames();
    reached.insert(reached.end(), storageNames().begin(),
                   std::ranges::find(storageNames(), "downloaded-wallpaper-applied") + 1);
    ASSERT_LE(names.size(), reached.size());
    EXPECT_EQ(names, std::vector<std::string>(reached.begin(), reached.begin() + static_cast<long>(names.size())));
    const DeliverySelfCheck::CheckRecord last = fixture.records().back();
    EXPECT_FALSE(last.pass);
    EXPECT_EQ(last.detail, "Cancelled by a signal (SIGTERM or SIGINT) before every check had run.");
    // The interrupted report is still written to the file, identical to what was printed minus its
    // final line feed.
    EXPECT_EQ(fixture.printed, test::readBytes(fixture.data / "delivery-check.json") + "\n");
}
