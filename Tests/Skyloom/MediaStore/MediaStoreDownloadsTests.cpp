// What the store reports as downloaded and how it deletes downloads: records, ids,
// totals, the removals and the discarding of retired wallpapers' originals.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Platform/Logging/Log.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/ErrorText.hpp"
#include "Support/TempDir.hpp"

namespace fs = std::filesystem;
using vividra::MediaAsset;
using vividra::MediaFailure;
using vividra::MediaManifest;
using vividra::MediaStore;
using vividra::Url;
using vividra::Wallpaper;
using vividra::WallpaperAssets;
namespace test = vividra::test;

namespace {

// Builds a catalogue mapping each id to an original at the given path, plus a poster. Several ids
// may share one path, and the download file name is that path's last component.
MediaManifest catalogue(const std::map<std::string, std::string>& originalPaths) {
    std::map<std::string, WallpaperAssets> assets;
    for (const auto& [id, path] : originalPaths) {
        MediaAsset original = test::assetFor("bytes of " + id);
        original.path = path;
        assets.emplace(id, WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt});
    }
    return MediaManifest(2, "test", *Url::parse("https://media.example.com/"), std::move(assets));
}

// A bare record holding only a key and a title, which is enough to ask the store to remove a
// download.
Wallpaper downloadWallpaper(std::int64_t key) {
    Wallpaper record;
    record.key = key;
    record.title = "W";
    return record;
}

// A missing file yields the set {"<no record>"}. A missing record then fails any comparison
// visibly instead of looking like a record with no ids.
std::set<std::string> idsOf(const std::vector<vividra::DownloadRetention::DownloadRecord>& records,
                            const std::string& filename) {
    for (const auto& record : records)
        if (record.filename == filename) return record.identifiers;
    return {{"<no record>"}};
}

// The store starts without a library (`nullopt`); tests attach `library` later through
// `setLibrary`.
class MediaStoreDownloadsTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir resources;
    test::TempDir library;
    MediaStore store{data.path(), resources.path(), std::nullopt};

    auto records() { return test::await(store.downloadRecords()); }
    auto ids() { return test::await(store.downloadIDs()); }
};

}  // namespace

TEST_F(MediaStoreDownloadsTest, RecordsAndIdsWithoutACatalogue) {
    // Without a catalogue, only a file whose stem is a wallpaper id counts. That rules out
    // "abc.mp4", the upper-case "13.MP4" and the ".resume" side file.
    data.write("Downloads/12.mp4", "0123456789");
    data.write("Downloads/abc.mp4", "x");
    data.write("Downloads/13.MP4", "x");
    data.write("Downloads/99.mov", "x");
    data.write("Downloads/12.mp4.resume", "side file");

    const auto listed = records();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(idsOf(listed, "12.mp4"), (std::set<std::string>{"12"}));
    EXPECT_EQ(idsOf(listed, "99.mov"), (std::set<std::string>{"99"}));
    for (const auto& record : listed) {
        if (record.filename == "12.mp4") {
            // 10 is the length of "0123456789".
            EXPECT_EQ(record.bytes, 10);
        }
    }
    // "99.mov" has a record but no id: a .mov counts as a wallpaper's download only through the
    // catalogue.
    EXPECT_EQ(ids(), (std::set<std::string>{"12"}));
}

TEST_F(MediaStoreDownloadsTest, TheCatalogueNamesFilesForIdsAndMovCountsOnlyThroughIt) {
    // Ids 5 and 6 share "assets/shared.mp4", so the one file "shared.mp4" carries both ids in its
    // record.
    test::await(store.setManifest(catalogue({{"5", "assets/shared.mp4"},
                                             {"6", "assets/shared.mp4"},
                                             {"7", "clips/7-final.mov"}})));
    data.write("Downloads/shared.mp4", "x");
    data.write("Downloads/7-final.mov", "x");
    const auto listed = records();
    EXPECT_EQ(idsOf(listed, "shared.mp4"), (std::set<std::string>{"5", "6"}));
    EXPECT_EQ(idsOf(listed, "7-final.mov"), (std::set<std::string>{"7"}));
    EXPECT_EQ(ids(), (std::set<std::string>{"5", "6", "7"}));
}

TEST_F(MediaStoreDownloadsTest, LibraryAndSeedOriginalsArePresentButNeverRecordsOrRemoved) {
    const fs::path offline = library.write("Media/21.mp4", "x");
    const fs::path seed = resources.write("Seed/22.mp4", "x");
    // Originals under the resources' "Seed" count as present right away; those under the library's
    // "Media" count once the library is set.
    EXPECT_EQ(ids(), (std::set<std::string>{"22"}));
    test::await(store.setLibrary(library.path()));
    EXPECT_EQ(ids(), (std::set<std::string>{"21", "22"}));
    // Neither kind ever becomes a download record, and removing their wallpapers leaves the files
    // in place.
    EXPECT_TRUE(records().empty());
    test::await(store.removeDownload(downloadWallpaper(21)));
    test::await(store.removeDownload(downloadWallpaper(22)));
    EXPECT_TRUE(fs::exists(offline));
    EXPECT_TRUE(fs::exists(seed));
}

TEST_F(MediaStoreDownloadsTest, StorageCountsTheFoldersOwnFiles) {
    EXPECT_EQ(test::await(store.storageBytes()), (MediaStore::StorageBytes{0, 0}));
    data.write("Downloads/1.mp4", "12345");
    data.write("Downloads/1.mp4.staged", "123");
    data.write("Downloads/sub/2.mp4", "not counted");
    data.write("Cache/Previews/p.mp4", "1234567");
    data.write("Cache/Posters/p.jpg", "12");
    // Downloads counts only files directly inside it: 5 + 3 = 8, with "sub/2.mp4" left out. Caches
    // add Previews and Posters: 7 + 2 = 9.
    EXPECT_EQ(test::await(store.storageBytes()), (MediaStore::StorageBytes{8, 9}));
}

TEST_F(MediaStoreDownloadsTest, RemovingAFileByNameStaysInsideDownloads) {
    const fs::path state = data.write("state.json", "{}");
    const fs::path nested = data.write("Downloads/a/b", "x");
    fs::create_directories(data / "Downloads" / "7.mp4");
    // Every name that is not a single plain file name is refused with the same failure before
    // anything is touched.
    for (const char* name : {"../state.json", "..", ".", "", "a/b", "../Downloads/x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::errorText<MediaFailure>([&] { test::await(store.removeDownloadFile(name)); }),
                  "Invalid download name.");
    }
    EXPECT_TRUE(fs::exists(state));
    EXPECT_TRUE(fs::exists(nested));

    // A folder named like a download is an error, never a removal.
    EXPECT_THROW(test::await(store.removeDownloadFile("7.mp4")), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(data / "Downloads" / "7.mp4")) << "a folder named like a download was removed";

    const fs::path file = data.write("Downloads/8.mp4", "x");
    test::await(store.removeDownloadFile("8.mp4"));
    EXPECT_FALSE(fs::exists(file));
    test::await(store.removeDownloadFile("8.mp4"));  // already gone: success
}

TEST_F(MediaStoreDownloadsTest, RemovingAWallpapersDownloadDeletesBothNames) {
    test::await(store.setManifest(catalogue({{"5", "assets/five.mp4"}})));
    const fs::path named = data.write("Downloads/five.mp4", "x");
    const fs::path fallback = data.write("Downloads/5.mp4", "x");
    const fs::path other = data.write("Downloads/6.mp4", "x");
    // Wallpaper 5's download is removed under both names: the catalogue's "five.mp4" and the
    // id-based "5.mp4". Id 6's file stays.
    test::await(store.removeDownload(downloadWallpaper(5)));
    EXPECT_FALSE(fs::exists(named));
    EXPECT_FALSE(fs::exists(fallback));
    EXPECT_TRUE(fs::exists(other));
    test::await(store.removeDownload(downloadWallpaper(5)));  // nothing left: success
}

TEST_F(MediaStoreDownloadsTest, RetiredOriginalsAreDiscardedAndCounted) {
    vividra::platform::LogCapture log;
    const MediaAsset original = test::assetFor("bytes of 40");
    test::await(store.setManifest(catalogue({{"40", original.path}})));
    // The model installs the new catalogue (without downloadWallpaper 40) before discarding.
    test::await(store.setManifest(catalogue({{"41", "assets/other.mp4"}})));

    data.write("Downloads/12.mp4", "x");
    data.write("Downloads/99.mov", "x");
    data.write("Downloads/99.mp4", "x");
    const fs::path kept = data.write("Downloads/12.m4v", "x");
    const fs::path state = data.write("state.mp4", "x");
    const fs::path shaNamed = data.write("Downloads/" + original.filename(), "x");
    const fs::path offline = library.write("Media/12.mp4", "x");
    test::await(store.setLibrary(library.path()));

    // The duplicate "12" counts once, "../state" and "+x" reach nothing, and "12.m4v" is not a
    // matching name. The result is 12.mp4, 99.mov, 99.mp4 and the old catalogue's file: 4.
    test::await(store.discardRetired({"12", "99", "../state", "40", "12", "+x"}));
    EXPECT_FALSE(fs::exists(data / "Downloads" / "12.mp4"));
    EXPECT_FALSE(fs::exists(data / "Downloads" / "99.mov"));
    EXPECT_FALSE(fs::exists(data / "Downloads" / "99.mp4"));
    EXPECT_FALSE(fs::exists(shaNamed));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(state));
    EXPECT_TRUE(fs::exists(offline));

    const auto lines = log.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "Delivery");
    EXPECT_EQ(lines[0].message, "discarded 4 cached original(s) for retired wallpapers");

    // Everything for "12" is already gone, so this call removes nothing and logs nothing.
    test::await(store.discardRetired({"12"}));
    EXPECT_EQ(log.entries().size(), 1u) << "nothing removed, nothing logged";
}

TEST(MediaStoreIdTest, WallpaperIdsAreSigned64BitDecimals) {
    // Accepted ids may carry a sign or leading zeros and reach both 64-bit bounds. One past the
    // maximum, spaces, a bare sign and hex are refused.
    for (const char* valid : {"0", "12", "-5", "+7", "007", "9223372036854775807", "-9223372036854775808"})
        EXPECT_TRUE(MediaStore::isWallpaperID(valid)) << valid;
    for (const char* invalid : {"", "+", "-", "abc", "1.5", " 1", "1 ", "9223372036854775808", "../x", "0x10"})
        EXPECT_FALSE(MediaStore::isWallpaperID(invalid)) << invalid;
}
