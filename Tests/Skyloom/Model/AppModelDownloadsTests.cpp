// The download library of the model: the scan and its totals, the reclaimable list, the
// download limit with its eviction of the coldest downloads and its caption, reclaiming
// space and removing one download.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/SparseFile.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"

using namespace vividra;
using test::sparseFile;
using vividra::test::ModelFixture;
using vividra::test::wallpaperRecord;
namespace fs = std::filesystem;

namespace {

// Sizes are decimal, so a single file of this size is reported as "Freed 2 GB" in the toasts
// below.
constexpr std::int64_t twoGB = 2'000'000'000;

// A catalogue document listing each id's original with its own name and size.
MediaManifest catalogue(const std::map<std::string, std::int64_t>& sizes,
                        const std::map<std::string, std::string>& sharedDigests = {}) {
    // Each id gets its own asset built from "original of <id>", so the catalogue gives every id a
    // different file name.
    std::map<std::string, WallpaperAssets> assets;
    for (const auto& [id, bytes] : sizes) {
        MediaAsset original = test::assetFor("original of " + id);
        // An entry in sharedDigests builds the id's original from another id's text, so both ids
        // name the same file; the in-use test relies on this.
        if (const auto shared = sharedDigests.find(id); shared != sharedDigests.end()) {
            original = test::assetFor("original of " + shared->second);
        }
        // This byte count, not the size on disk, is what reclaimableBytes and the reclaim toast
        // add up.
        original.bytes = bytes;
        assets.emplace(id, WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt});
    }
    return MediaManifest(2, "test", *Url::parse("https://media.vividra.example/"), std::move(assets));
}

std::vector<Json> numberedCatalog(std::initializer_list<std::int64_t> keys) {
    std::vector<Json> records;
    for (const std::int64_t key : keys) records.push_back(wallpaperRecord(key, "Wallpaper " + std::to_string(key)));
    return records;
}

// Holds the catalogue document in the model and in its media store.
void hold(AppModel& model, const MediaManifest& manifest) {
    // Both the model and its media store need the document, and the await waits for the store's
    // asynchronous setManifest before the test reads anything.
    model.setDeliveryManifest(manifest);
    test::await(model.media().setManifest(manifest));
}

template <typename Change>
void change(AppModel& model, Change edit) {
    // The state is copied, edited and set back whole, so setState sees one complete change.
    PersistentState next = model.state();
    edit(next);
    model.setState(std::move(next));
}

}  // namespace

TEST(AppModelScanTest, TheScanReportsWhatIsOnThisComputer) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1, 2, 3}));
    fixture.data.write("Downloads/1.mp4", std::string(100, 'a'));
    fixture.data.write("Downloads/2.mp4", std::string(50, 'b'));
    fixture.data.write("Cache/Previews/2.mp4", std::string(30, 'c'));
    fixture.data.write("Cache/Posters/2.jpg", std::string(20, 'd'));
    fixture.resources.write("Seed/3.mp4", "seed");
    PersistentState saved;
    saved.favorites = {"2"};
    // Saving before makeModel means the model loads favourite "2" at start-up, before its first
    // scan.
    StateRepository(fixture.data.path()).save(saved);

    // The start-up maintenance scans before anything else.
    const auto model = fixture.makeModel();
    // Ids 1 and 2 count from the downloads folder and id 3 from the shipped Seed resource.
    EXPECT_EQ(model->downloaded(), (IDSet{"1", "2", "3"}));
    // Only the downloads folder counts: 100 + 50 = 150 bytes. The shipped seed file is left out.
    EXPECT_EQ(model->storageOriginalBytes(), 150);
    // The preview and the poster in the cache make 30 + 20 = 50 bytes.
    EXPECT_EQ(model->storageCacheBytes(), 50);
    EXPECT_EQ(model->reclaimableDownloads(), IDList{"1"}) << "a favourite and a shipped original stay";
    EXPECT_EQ(model->reclaimableBytes(), 0) << "without a catalogue document nothing is counted";

    // With the document held, id 1 counts the catalogue's 1'234 bytes rather than the 100 bytes on
    // disk.
    hold(*model, catalogue({{"1", 1'234}}));
    // The reclaimable figures are recomputed only on request, so holding a document alone leaves
    // them stale.
    model->refreshReclaimable();
    EXPECT_EQ(model->reclaimableBytes(), 1'234);

    ModelFixture empty;
    const auto nothing = empty.makeModel();
    EXPECT_TRUE(nothing->downloaded().empty());
    EXPECT_EQ(nothing->storageOriginalBytes(), 0);
    EXPECT_TRUE(nothing->reclaimableDownloads().empty());
}

TEST(AppModelScanTest, WhateverIsInUseOrSavedIsNeverReclaimable) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({5, 6, 7, 8, 9, 10, 11, 100}));
    // Eight downloads are written. Ids 5 to 8 are each protected by one kind of use (favourite,
    // display, playlist, day setting), 11 by the selection, and 9, 10 and 100 by nothing.
    for (const char* id : {"5", "6", "7", "8", "9", "10", "11", "100"}) {
        fixture.data.write(std::string("Downloads/") + id + ".mp4", "x");
    }
    const auto model = fixture.makeModel();
    change(*model, [](PersistentState& state) {
        state.favorites = {"5"};
        state.assignments["display-1"] = "6";
        state.playlists.emplace_back("A1B2C3D4-0000-4000-8000-000000000001", "Mix", std::vector<std::string>{"7"},
                                     60.0, false);
        state.settings.dayID = "8";
    });
    model->setSelection(model->wallpaper("11"));
    // The rescan picks up the state change and the selection made after start-up.
    test::await(model->scanDownloads());
    // As strings "10" < "100" < "9", which is why 9 comes last.
    EXPECT_EQ(model->reclaimableDownloads(), (IDList{"10", "100", "9"})) << "plain text order";
}

TEST(AppModelScanTest, OnlyFilesInTheOwnDownloadsFolderCanBeRemoved) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1, 2, 3}));
    const auto model = fixture.makeModel();
    const MediaManifest manifest = catalogue({{"1", 10}, {"2", 10}});
    hold(*model, manifest);
    // Id 1 is on disk under the catalogue's file name for its original.
    fixture.data.write("Downloads/" + manifest.assets.at("1").original.filename(), "x");
    // A folder takes the catalogue's file name for id 2, so there is nothing to delete for it.
    fs::create_directories(fixture.data / "Downloads" / manifest.assets.at("2").original.filename());
    // Id 3 has no catalogue entry, so its download is looked up by its id name, 3.mp4.
    fixture.data.write("Downloads/3.mp4", "x");
    EXPECT_TRUE(model->canRemoveDownload(*model->wallpaper("1"))) << "by the catalogue's name";
    EXPECT_FALSE(model->canRemoveDownload(*model->wallpaper("2"))) << "a folder is no download";
    EXPECT_TRUE(model->canRemoveDownload(*model->wallpaper("3"))) << "by the id";
    // Adding the shipped resource keeps id 2 unremovable for a second reason, independent of the
    // folder.
    fixture.resources.write("Seed/2.mp4", "x");
    EXPECT_FALSE(model->canRemoveDownload(*model->wallpaper("2"))) << "a shipped original";
}

TEST(AppModelLimitTest, TheOldestOfThreeUnprotectedDownloadsMakesRoomUnderTheLimit) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1, 2, 3}));
    // The third argument differs per file, and 2.mp4 gets the smallest value; it is the file the
    // test expects to be evicted.
    sparseFile(fixture.data / "Downloads/2.mp4", twoGB, 1'600'000'000);
    sparseFile(fixture.data / "Downloads/1.mp4", twoGB, 1'600'000'100);
    sparseFile(fixture.data / "Downloads/3.mp4", twoGB, 1'600'000'200);

    // The default limit is 5 GB; the start-up maintenance enforces it.
    const auto model = fixture.makeModel();
    // Three 2 GB files make 6 GB against the 5 GB default, and removing one leaves 4 GB, so
    // exactly one goes.
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/2.mp4"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/1.mp4"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/3.mp4"));
    EXPECT_EQ(model->toast(), "Freed 2 GB to stay under your 5 GB limit");
    EXPECT_EQ(model->storageOriginalBytes(), 2 * twoGB) << "rescanned after the eviction";
}

TEST(AppModelLimitTest, DownloadsNeverAppliedGoFirstThenTheLongestUnused) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1, 2, 3, 4}));
    for (const char* id : {"1", "2", "3", "4"}) sparseFile(fixture.data / (std::string("Downloads/") + id + ".mp4"), twoGB);
    PersistentState saved;
    // Id 1 is absent from history (never applied), and among 2, 3 and 4 the test expects 4, last
    // in the list, to be the longest unused.
    saved.history = {"2", "3", "4"};
    // A saved limit of 0 means no limit, so the start-up maintenance deletes nothing before the
    // test sets its own limit.
    saved.settings.downloadLimitBytes = 0;
    StateRepository(fixture.data.path()).save(saved);
    const auto model = fixture.makeModel();

    // 8 GB against a 4 GB limit requires removing two 2 GB files: first id 1, then id 4.
    model->setDownloadLimitBytes(2 * twoGB);
    // The eviction runs asynchronously; runUntil turns the event loop until the toast appears.
    ASSERT_TRUE(test::runUntil([&] { return model->toast().has_value(); }));
    EXPECT_EQ(model->toast(), "Freed 4 GB to stay under your 4 GB limit");
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/1.mp4")) << "never applied";
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/4.mp4")) << "applied longest ago";
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/2.mp4"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/3.mp4"));
    // The new limit is saved to the repository as well as applied.
    EXPECT_EQ(ModelFixture::repositoryState(*model).settings.downloadLimitBytes, 2 * twoGB);
}

TEST(AppModelLimitTest, ProtectedAndSavedDownloadsStayAboveTheLimit) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1, 2}));
    sparseFile(fixture.data / "Downloads/1.mp4", 3'000'000'000);
    sparseFile(fixture.data / "Downloads/2.mp4", 3'000'000'000);
    PersistentState saved;
    saved.favorites = {"1"};
    // Id 1 is a favourite and id 2 is on a display, so both 3 GB files stay even though together
    // they are six times the 1 GB limit.
    saved.assignments["display-1"] = "2";
    saved.settings.downloadLimitBytes = 1'000'000'000;
    StateRepository(fixture.data.path()).save(saved);

    const auto model = fixture.makeModel();
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/1.mp4"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/2.mp4"));
    // Nothing was removed, so there is no "Freed" toast; the caption explains the overrun instead.
    EXPECT_FALSE(model->toast());
    EXPECT_EQ(model->downloadLimitDetail(),
              "6 GB downloaded \u00B7 above the 1 GB limit because saved and in-use wallpapers need 6 GB on their "
              "own. Those are never removed.");
}

TEST(AppModelLimitTest, ADiagnosticRunDeletesNothing) {
    ModelFixture fixture;
    // The --benchmark argument makes this a diagnostic run.
    fixture.arguments = {"Vividra", "--benchmark"};
    fixture.setCatalog(numberedCatalog({1, 2, 3}));
    for (const char* id : {"1", "2", "3"}) sparseFile(fixture.data / (std::string("Downloads/") + id + ".mp4"), twoGB);
    const auto model = fixture.makeModel();
    // Even an explicit enforcement leaves all 6 GB in place under the 5 GB default.
    test::await(model->enforceDownloadLimit());
    EXPECT_EQ(model->storageOriginalBytes(), 3 * twoGB);
    EXPECT_FALSE(model->toast());
}

TEST(AppModelLimitTest, TheCaptionFollowsTheLimitAndTheTotals) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1}));
    sparseFile(fixture.data / "Downloads/1.mp4", 1'500'000'000);
    const auto model = fixture.makeModel();
    // A 1.5 GB total under the 5 GB default gives the caption that names the automatic removal.
    EXPECT_EQ(model->downloadLimitDetail(),
              "1.5 GB of 5 GB \u00B7 wallpapers you have not saved are removed automatically, coldest first");
    // A limit of 0 switches the caption to the no-limit wording.
    model->setDownloadLimitBytes(0);
    EXPECT_EQ(model->downloadLimitDetail(),
              "1.5 GB downloaded \u00B7 no limit, so originals stay until you reclaim them");
    // The limit is set exactly to the 1.5 GB total, so the file must stay.
    model->setDownloadLimitBytes(1'500'000'000);
    ASSERT_TRUE(test::runUntil([&] { return model->storageOriginalBytes() == 1'500'000'000; }));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/1.mp4")) << "a total equal to the limit is not above it";
}

TEST(AppModelReclaimTest, ReclaimingReportsWhatWasFreedAndCountsIt) {
    // With one file only id 1 is downloaded (1 GB by the catalogue). With three, 1 + 0.5 + 0.5 = 2
    // GB. The toast uses the catalogue sizes, not the one-byte files.
    for (const std::size_t files : {1u, 3u}) {
        ModelFixture fixture;
        fixture.setCatalog(numberedCatalog({1, 2, 3}));
        PersistentState saved;
        // Telemetry consent is granted so the reclaim counter is recorded, and a limit of 0 keeps
        // the start-up eviction out of the way.
        saved.settings.telemetryConsent = TelemetryConsent::granted;
        saved.settings.downloadLimitBytes = 0;
        StateRepository(fixture.data.path()).save(saved);
        for (std::size_t id = 1; id <= files; ++id) fixture.data.write("Downloads/" + std::to_string(id) + ".mp4", "x");
        const auto model = fixture.makeModel();
        hold(*model, catalogue({{"1", 1'000'000'000}, {"2", 500'000'000}, {"3", 500'000'000}}));
        model->refreshReclaimable();

        model->reclaimDownloadSpace();
        ASSERT_TRUE(test::runUntil([&] { return model->toast().has_value(); }));
        EXPECT_EQ(model->toast(), files == 1 ? "Freed 1 GB from 1 wallpaper" : "Freed 2 GB from 3 wallpapers");
        EXPECT_TRUE(model->reclaimableDownloads().empty());
        // The counter goes up once per reclaim, not once per file.
        EXPECT_EQ(model->state().telemetryCounters.at("downloads_reclaimed"), 1);
    }
}

TEST(AppModelReclaimTest, AReclaimInWhichEveryRemovalFailsReportsTheFailureAndCountsNothing) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1}));
    PersistentState saved;
    saved.settings.telemetryConsent = TelemetryConsent::granted;
    StateRepository(fixture.data.path()).save(saved);
    const auto model = fixture.makeModel();
    const MediaManifest manifest = catalogue({{"1", 1'000'000'000}});
    hold(*model, manifest);
    // The catalogue's name of the original is a folder, which is never removed; the
    // wallpaper still counts as downloaded by its id.
    fs::create_directories(fixture.data / "Downloads" / manifest.assets.at("1").original.filename());
    // Writing 1.mp4 makes id 1 count as downloaded, so it is listed as reclaimable even though its
    // catalogue-named path cannot be deleted.
    fixture.data.write("Downloads/1.mp4", "x");
    test::await(model->scanDownloads());
    ASSERT_EQ(model->reclaimableDownloads(), IDList{"1"});
    const auto countersBefore = model->state().telemetryCounters;

    model->reclaimDownloadSpace();
    ASSERT_TRUE(test::runUntil([&] { return model->message().has_value(); }));
    EXPECT_EQ(model->message()->title, "Could not reclaim space");
    EXPECT_FALSE(model->message()->detail.empty());
    EXPECT_FALSE(model->toast());
    // A reclaim in which every removal failed leaves the counters exactly as before, and the
    // reclaimable bytes stay at 1 GB.
    EXPECT_EQ(model->state().telemetryCounters, countersBefore);
    EXPECT_EQ(model->reclaimableBytes(), 1'000'000'000);
}

TEST(AppModelReclaimTest, NothingReclaimableDoesNothing) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // With no catalogue and no downloads the list is empty; the one event-loop turn gives any
    // queued work a chance to surface a toast or message.
    model->reclaimDownloadSpace();
    test::runOneTurn();
    EXPECT_FALSE(model->toast());
    EXPECT_FALSE(model->message());
}

TEST(AppModelRemoveDownloadTest, ADownloadInUseIsRefused) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1, 2, 3}));
    for (const char* id : {"1", "2", "3"}) fixture.data.write(std::string("Downloads/") + id + ".mp4", "x");
    const auto model = fixture.makeModel();
    // 1 and 2 share one original file; 2 is on a display; 3 is open on the detail page.
    hold(*model, catalogue({{"1", 1}, {"2", 1}, {"3", 1}}, {{"1", "2"}}));
    change(*model, [](PersistentState& state) { state.assignments["display-1"] = "2"; });
    model->setSelection(model->wallpaper("3"));
    // Each removal is refused for a different reason: id 1 through the original it shares with id
    // 2, id 2 through its display, and id 3 through the selection.
    for (const char* id : {"1", "2", "3"}) {
        // The message is cleared first so that each id's refusal is checked on its own.
        model->setMessage(std::nullopt);
        model->removeDownload(*model->wallpaper(id));
        ASSERT_TRUE(model->message()) << id;
        EXPECT_EQ(model->message()->title, "Wallpaper in use");
        EXPECT_EQ(model->message()->detail,
                  "Remove this wallpaper from its display, playlist, or schedule before deleting the download.");
        EXPECT_TRUE(fs::exists(fixture.data / "Downloads" / (std::string(id) + ".mp4")));
    }
}

TEST(AppModelRemoveDownloadTest, ASavedWallpaperNotInUseCanBeRemoved) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1}));
    fixture.data.write("Downloads/1.mp4", "x");
    const auto model = fixture.makeModel();
    // Being a favourite keeps a download out of the reclaimable list but does not block removing
    // it explicitly.
    change(*model, [](PersistentState& state) { state.favorites = {"1"}; });
    model->removeDownload(*model->wallpaper("1"));
    ASSERT_TRUE(test::runUntil([&] { return model->toast().has_value(); }));
    EXPECT_EQ(model->toast(), "Download removed");
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/1.mp4"));
    EXPECT_TRUE(model->downloaded().empty()) << "rescanned";
}

TEST(AppModelRemoveDownloadTest, AFailedRemovalIsReportedWithoutARescan) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog({1}));
    const auto model = fixture.makeModel();
    const MediaManifest manifest = catalogue({{"1", 1}});
    hold(*model, manifest);
    // A folder under the catalogue's file name makes the removal fail.
    fs::create_directories(fixture.data / "Downloads" / manifest.assets.at("1").original.filename());
    model->removeDownload(*model->wallpaper("1"));
    ASSERT_TRUE(test::runUntil([&] { return model->message().has_value(); }));
    EXPECT_EQ(model->message()->title, "Could not remove download");
    EXPECT_FALSE(model->toast());
}
