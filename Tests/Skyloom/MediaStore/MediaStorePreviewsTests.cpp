// What browsing players play, the leases on cached previews, trimming the preview cache
// and the preview inventory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <variant>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using vividra::AssetDownloader;
using vividra::MediaAsset;
using vividra::MediaManifest;
using vividra::MediaStore;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
using vividra::Url;
using vividra::Wallpaper;
using vividra::WallpaperAssets;
namespace test = vividra::test;

namespace {

// Two different contents give wallpaper 42 a preview asset and an original asset with distinct
// digests.
const std::string previewBytes = "preview of 42";
const std::string previewOriginalBytes = "original of 42";

Wallpaper previewWallpaper(std::int64_t key, std::optional<std::string> localFilename = std::nullopt) {
    Wallpaper record;
    record.key = key;
    record.title = "W";
    record.durationSeconds = 5;
    record.localFilename = std::move(localFilename);
    return record;
}

// Wallpaper 42 has a preview and 43 has none; the catalogue's host only forms the addresses
// expected for streamed playback.
class MediaStorePreviewsTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir resources;
    test::TempDir library;
    MediaStore store{data.path(), resources.path(), std::nullopt};
    MediaAsset preview = test::assetFor(previewBytes, "mp4");
    MediaAsset original = test::assetFor(previewOriginalBytes, "mp4");
    MediaManifest manifest{2, "test", *Url::parse("https://media.example.com/"),
                           {{"42", WallpaperAssets{original, test::assetFor("poster", "jpg"), preview}},
                            {"43", WallpaperAssets{test::assetFor("o43"), test::assetFor("p43", "jpg"), std::nullopt}}}};

    void SetUp() override { test::await(store.setManifest(manifest)); }

    // Resolves under the lease name "L" unless told otherwise; lease reads the same name back.
    MediaStore::Playback play(const Wallpaper& record, bool wantOriginal, const std::string& lease = "L") {
        return test::await(store.resolvePlayback(record, wantOriginal, lease));
    }
    std::optional<fs::path> lease(const std::string& name = "L") { return test::await(store.previewLease(name)); }

    // A cached preview the ledger vouches for, written `age` ago; the ledger is written
    // for the stores made after this call.
    fs::path verifiedPreview(std::chrono::seconds age = std::chrono::seconds(0)) {
        const fs::path file = data.write("Cache/Previews/" + preview.filename(), previewBytes);
        // The date is set before the ledger records the file, because the ledger keeps the date it
        // saw and a later change would make its record stale.
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
        AssetDownloader ledger(data / "verified-assets.json");
        ledger.recordVerified(file, preview);
        ledger.flush();
        return file;
    }
    // Each call replaces the previous extra store, so a reference returned by an earlier call must
    // not be used after a later one.
    MediaStore& reopened() {
        another_.emplace(data.path(), resources.path(), std::nullopt);
        test::await(another_->setManifest(manifest));
        return *another_;
    }

private:
    std::optional<MediaStore> another_;
};

}  // namespace

TEST_F(MediaStorePreviewsTest, ImportsAndWantedOriginalsPlayTheOriginal) {
    const fs::path imported = data.write("Imports/-3.mov", "import");
    // An import plays its own file whether or not the original is wanted, and takes no lease.
    EXPECT_EQ(play(previewWallpaper(-3, "-3.mov"), false), MediaStore::Playback(imported));
    EXPECT_EQ(play(previewWallpaper(-3, "-3.mov"), true), MediaStore::Playback(imported));
    EXPECT_EQ(lease(), std::nullopt);

    // Not on disk but in the catalogue: the original is streamed, nothing written.
    EXPECT_EQ(play(previewWallpaper(42), true), MediaStore::Playback(manifest.url(original)));
    EXPECT_FALSE(fs::exists(data / "Downloads"));

    const fs::path local = data.write("Downloads/" + original.filename(), previewOriginalBytes);
    // Once the original is in Downloads under the catalogue's name, it is played from disk, still
    // without a lease.
    EXPECT_EQ(play(previewWallpaper(42), true), MediaStore::Playback(local));
    EXPECT_EQ(lease(), std::nullopt);
}

TEST_F(MediaStorePreviewsTest, PreviewsComeFromTheLibraryThenTheVerifiedCacheThenAStream) {
    // Unverified cache, no original: the preview is streamed and the file left alone.
    const fs::path unverified = data.write("Cache/Previews/" + preview.filename(), "stale");
    EXPECT_EQ(play(previewWallpaper(42), false), MediaStore::Playback(manifest.url(preview)));
    // The unverified file is neither played nor deleted.
    EXPECT_TRUE(fs::exists(unverified));
    EXPECT_EQ(lease(), std::nullopt);

    // With the original on disk it plays instead.
    const fs::path local = data.write("Downloads/" + original.filename(), previewOriginalBytes);
    EXPECT_EQ(play(previewWallpaper(42), false), MediaStore::Playback(local));

    // A verified cached preview wins and is leased.
    const fs::path cached = verifiedPreview();
    MediaStore& fresh = reopened();
    EXPECT_EQ(test::await(fresh.resolvePlayback(previewWallpaper(42), false, "L")), MediaStore::Playback(cached));
    EXPECT_EQ(test::await(fresh.previewLease("L")), cached);

    // The library's preview wins over everything and takes no lease.
    const fs::path offline = library.write("Previews/42.mp4", "x");
    test::await(fresh.setLibrary(library.path()));
    EXPECT_EQ(test::await(fresh.resolvePlayback(previewWallpaper(42), false, "L")), MediaStore::Playback(offline));
    // Playing the library's file also ended the lease taken on the cached preview just before.
    EXPECT_EQ(test::await(fresh.previewLease("L")), std::nullopt);
}

// The span records the catalogue's preview size for 42 even when the original was asked for; 43
// has no preview, so its span carries no size, although a file under its id plays.
TEST_F(MediaStorePreviewsTest, TheSpanCarriesThePreviewSize) {
    play(previewWallpaper(42), true);
    auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::previewResolve);
    EXPECT_EQ(samples.back().bytes, preview.bytes);
    data.write("Downloads/43.mp4", "x");
    play(previewWallpaper(43), false);
    samples = PerformanceRecorder::shared().samples(PerformanceSpan::previewResolve);
    EXPECT_EQ(samples.back().bytes, std::nullopt);
}

TEST_F(MediaStorePreviewsTest, TrimmingRemovesTheOldestUnleasedFilesAboveTheCap) {
    const fs::path previews = data / "Cache/Previews";
    const fs::path cached = verifiedPreview(std::chrono::hours(5));  // oldest, leased below
    // With the 13-byte preview, 13 + 100 + (cap − 113) puts the counted files exactly at the cap;
    // d.MP4 and b.mov.staged, a megabyte each, are left out of the total.
    const auto cachedSize = static_cast<std::int64_t>(fs::file_size(cached));
    const fs::path older = test::makeSparseFile(previews / "a.mp4", 100, std::chrono::hours(4));
    const fs::path newer = test::makeSparseFile(previews / "b.mov", MediaStore::previewCacheCap - 100 - cachedSize,
                                      std::chrono::hours(3));
    const fs::path upperCase = test::makeSparseFile(previews / "d.MP4", 1'000'000, std::chrono::hours(9));
    const fs::path partial = test::makeSparseFile(previews / "b.mov.staged", 1'000'000, std::chrono::hours(9));
    MediaStore& fresh = reopened();
    EXPECT_EQ(test::await(fresh.resolvePlayback(previewWallpaper(42), false, "L")), MediaStore::Playback(cached));

    // Exactly at the cap: nothing goes.
    test::await(fresh.trimPreviewCache());
    EXPECT_TRUE(fs::exists(cached) && fs::exists(older) && fs::exists(newer));

    // One byte above: the oldest unleased file goes, the leased oldest stays.
    test::makeSparseFile(newer, MediaStore::previewCacheCap - 99 - cachedSize, std::chrono::hours(3));
    test::await(fresh.trimPreviewCache());
    EXPECT_TRUE(fs::exists(cached));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(upperCase));
    EXPECT_TRUE(fs::exists(partial));
}

TEST_F(MediaStorePreviewsTest, ALeasedFileSurvivesTrimsThatWouldRemoveIt) {
    const fs::path cached = verifiedPreview(std::chrono::hours(10));
    test::makeSparseFile(data / "Cache/Previews/big.mp4", 629'145'600, std::chrono::hours(1));
    MediaStore& fresh = reopened();

    // Resolves and trims interleave on the executor; whenever the answer is the cached
    // file, the file must still be there.
    for (int round = 0; round < 20; ++round) {
        auto playing = fresh.resolvePlayback(previewWallpaper(42), false, "L");
        auto trimming = fresh.trimPreviewCache();
        const auto answer = test::await(std::move(playing));
        test::await(std::move(trimming));
        ASSERT_EQ(answer, MediaStore::Playback(cached));
        ASSERT_TRUE(fs::exists(cached)) << "round " << round;
        // big.mp4 is written again because the trim in this round may have removed it.
        test::makeSparseFile(data / "Cache/Previews/big.mp4", 629'145'600, std::chrono::hours(1));
    }
    EXPECT_EQ(test::await(fresh.previewLease("L")), cached);

    // Released, it goes at the next trim.
    test::await(fresh.releasePreview("L"));
    test::await(fresh.trimPreviewCache());
    EXPECT_FALSE(fs::exists(cached));
}

TEST_F(MediaStorePreviewsTest, ALeaseEndsWhenItsHolderResolvesSomethingElse) {
    const fs::path cached = verifiedPreview();
    MediaStore& fresh = reopened();
    test::await(fresh.resolvePlayback(previewWallpaper(42), false, "L"));
    EXPECT_EQ(test::await(fresh.previewLease("L")), cached);
    test::await(fresh.resolvePlayback(previewWallpaper(42), true, "L"));  // streamed original
    EXPECT_EQ(test::await(fresh.previewLease("L")), std::nullopt);
    // Releasing a name that holds nothing completes without error.
    test::await(fresh.releasePreview("unknown"));
}

// Ids come from catalogue entries with a preview (42, not 43) and from the stems of .mp4 files in
// the library's Previews folder (2 and extra); 4.mov and the cached 77.mp4 do not count.
TEST_F(MediaStorePreviewsTest, PreviewIdsComeFromTheCatalogueAndTheLibrary) {
    EXPECT_EQ(test::await(store.previewIDs()), (std::set<std::string>{"42"}));
    library.write("Previews/2.mp4", "x");
    library.write("Previews/extra.mp4", "x");
    library.write("Previews/4.mov", "x");
    data.write("Cache/Previews/77.mp4", "x");
    test::await(store.setLibrary(library.path()));
    EXPECT_EQ(test::await(store.previewIDs()), (std::set<std::string>{"2", "42", "extra"}));
}
