// The road of an original without the network: where local files are found, how a file
// bearing the catalogue's name is checked, and the failures of each road.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/ErrorText.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using vividra::DeliveryError;
using vividra::MediaAsset;
using vividra::MediaFailure;
using vividra::MediaManifest;
using vividra::MediaStore;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
using vividra::Url;
using vividra::Wallpaper;
using vividra::WallpaperAssets;
namespace test = vividra::test;
namespace text = vividra::mediaFailureText;

namespace {

// The exact bytes behind the catalogue's original, so a file written with them passes the digest
// check.
const std::string originalBytes = "the original video of wallpaper 101";

// Builds a record; a localFilename marks where an import's own file is looked up.
Wallpaper wallpaper(std::int64_t key, std::optional<std::string> localFilename = std::nullopt) {
    Wallpaper record;
    record.key = key;
    record.title = "Wallpaper " + std::to_string(key);
    record.durationSeconds = 10;
    record.localFilename = std::move(localFilename);
    return record;
}

// A catalogue with the single entry "101", whose original is the given asset.
MediaManifest catalogue(const MediaAsset& original) {
    return MediaManifest(2, "test", *Url::parse("https://media.example.com/"),
                         {{"101", WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt}}});
}

// Samples accumulate in the shared recorder across tests, so callers compare counts.
std::size_t samples(PerformanceSpan span) { return PerformanceRecorder::shared().samples(span).size(); }

class MediaStoreTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir resources;
    test::TempDir library;
    MediaStore store{data.path(), resources.path(), std::nullopt};
    MediaAsset original = test::assetFor(originalBytes);

    fs::path resolve(const Wallpaper& record, bool download) {
        return test::await(store.resolve(record, download));
    }
    // Returns the text of the Error the resolve throws, letting a test tell a MediaFailure from a
    // DeliveryError.
    template <typename Error>
    std::string failure(const Wallpaper& record, bool download) {
        return test::errorText<Error>([&] { resolve(record, download); });
    }
    // localURL only looks on disk and answers nullopt, rather than throwing, when nothing is
    // found.
    std::optional<fs::path> local(const Wallpaper& record) { return test::await(store.localURL(record)); }
};

}  // namespace

TEST_F(MediaStoreTest, CandidatesAreTriedInOrderAndTheFirstExistingOneWins) {
    test::await(store.setManifest(catalogue(original)));
    test::await(store.setLibrary(library.path()));
    const Wallpaper record = wallpaper(101);
    // The catalogue and the library are set but hold no files, so nothing is local.
    EXPECT_EQ(local(record), std::nullopt);

    // Each file added below beats every one before it, so the search order is the reverse of this
    // sequence: catalogue-named download, library Media file, id-named download, shipped seed.
    const fs::path seed = resources.write("Seed/101.mp4", "seed");
    EXPECT_EQ(local(record), seed);
    const fs::path fallback = data.write("Downloads/101.mp4", "fallback");
    EXPECT_EQ(local(record), fallback);
    const fs::path offline = library.write("Media/101.mp4", "offline");
    EXPECT_EQ(local(record), offline);
    const fs::path download = data.write("Downloads/" + original.filename(), originalBytes);
    EXPECT_EQ(local(record), download);

    // An import's own file comes first; the imports of other names fall through.
    const fs::path imported = data.write("Imports/-5.mov", "import");
    EXPECT_EQ(local(wallpaper(101, "-5.mov")), imported);
    EXPECT_EQ(local(wallpaper(101, "-6.mov")), download);
}

TEST_F(MediaStoreTest, ImportsResolveToTheirFileOrFailWithTheImportText) {
    const fs::path imported = data.write("Imports/-5.mov", "import");
    EXPECT_EQ(resolve(wallpaper(-5, "-5.mov"), false), imported);

    // A name with a folder part is never looked up in "Imports".
    data.write("Imports/sub/-5.mov", "nested");
    // The nested file exists, yet the failure is importMissing even with downloading allowed.
    EXPECT_EQ(failure<MediaFailure>(wallpaper(-5, "sub/-5.mov"), true), text::importMissing);

    // A lost import falls back to a download under the id's name, else fails even when
    // downloading is allowed.
    EXPECT_EQ(failure<MediaFailure>(wallpaper(-7, "-7.mov"), true), text::importMissing);
    const fs::path fallback = data.write("Downloads/-7.mp4", "fallback");
    // Once Downloads holds a file named after the id, -7.mp4, the lost import resolves to it
    // without downloading.
    EXPECT_EQ(resolve(wallpaper(-7, "-7.mov"), false), fallback);
}

TEST_F(MediaStoreTest, NamesThatAreNoPlainFileNameCountAsAbsent) {
    // "Imports/.." is the data folder itself and "Downloads/.." too: neither is an original.
    fs::create_directories(data / "Imports");
    fs::create_directories(data / "Downloads");
    // The empty name, "." and ".." would lead to a folder, and "a/b" has a folder part; each
    // counts as a missing import.
    for (const char* name : {"", ".", "..", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure<MediaFailure>(wallpaper(-5, name), false), text::importMissing);
    }
    fs::create_directories(data / "Imports" / "folder.mov");
    EXPECT_EQ(failure<MediaFailure>(wallpaper(-5, "folder.mov"), false), text::importMissing)
        << "an import's file must be a regular file";

    MediaAsset upward = original;
    // A catalogue path ending in ".." is no file name either: without downloading it fails as
    // notDownloaded, with downloading as unavailable.
    upward.path = "assets/..";
    test::await(store.setManifest(catalogue(upward)));
    EXPECT_EQ(failure<MediaFailure>(wallpaper(101), false), text::notDownloaded);
    EXPECT_EQ(failure<DeliveryError>(wallpaper(101), true), DeliveryError::unavailable().what());
}

// Without a catalogue, the text depends only on whether downloading was allowed; with one, an id
// it does not list (202) is unavailable too.
TEST_F(MediaStoreTest, WithNothingLocalTheRoadFailsByWhatItMayDo) {
    EXPECT_EQ(failure<MediaFailure>(wallpaper(101), false), text::notDownloaded);
    EXPECT_EQ(failure<DeliveryError>(wallpaper(101), true), DeliveryError::unavailable().what());
    test::await(store.setManifest(catalogue(original)));
    EXPECT_EQ(failure<DeliveryError>(wallpaper(202), true), DeliveryError::unavailable().what());
}

TEST_F(MediaStoreTest, FilesUnderFallbackNamesAreReturnedUnchecked) {
    test::await(store.setManifest(catalogue(original)));
    test::await(store.setLibrary(library.path()));
    const fs::path offline = library.write("Media/101.mp4", "not the catalogue's bytes");
    // Library files named after the id are returned as they are: their content differs from the
    // catalogue's and no digest check is sampled.
    const auto verifications = samples(PerformanceSpan::mediaVerify);
    EXPECT_EQ(resolve(wallpaper(101), false), offline);
    EXPECT_EQ(resolve(wallpaper(101), true), offline);
    EXPECT_EQ(samples(PerformanceSpan::mediaVerify), verifications);

    // Taking the library away removes its file from the candidates, leaving nothing local.
    test::await(store.setLibrary(std::nullopt));
    EXPECT_EQ(failure<MediaFailure>(wallpaper(101), false), text::notDownloaded);
}

TEST_F(MediaStoreTest, AFileBearingTheCatalogueNameIsHashedOnceThenVouchedForByTheLedger) {
    test::await(store.setManifest(catalogue(original)));
    const fs::path file = data.write("Downloads/" + original.filename(), originalBytes);

    // The first resolve hashes the file, adding one mediaVerify sample; the second trusts the
    // ledger and adds none.
    const auto before = samples(PerformanceSpan::mediaVerify);
    EXPECT_EQ(resolve(wallpaper(101), false), file);
    EXPECT_EQ(samples(PerformanceSpan::mediaVerify), before + 1);
    EXPECT_EQ(resolve(wallpaper(101), false), file);
    EXPECT_EQ(samples(PerformanceSpan::mediaVerify), before + 1) << "the ledger should vouch for the file";

    // A changed modification date makes the ledger's record stale.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    EXPECT_EQ(resolve(wallpaper(101), false), file);
    EXPECT_EQ(samples(PerformanceSpan::mediaVerify), before + 2);

    // The originalResolve span names the wallpaper id and carries the catalogue's size for the
    // original.
    const auto resolves = PerformanceRecorder::shared().samples(PerformanceSpan::originalResolve);
    ASSERT_FALSE(resolves.empty());
    EXPECT_EQ(resolves.back().detail, "101");
    EXPECT_EQ(resolves.back().bytes, original.bytes);
    EXPECT_TRUE(resolves.back().succeeded);
}

TEST_F(MediaStoreTest, AFileThatFailsTheDigestCheckStaysAndTheFailureIsIntegrity) {
    test::await(store.setManifest(catalogue(original)));
    // Same length but wrong bytes, so only the digest can tell them apart; the file is kept and
    // the resolve span is marked failed.
    const std::string wrong(originalBytes.size(), 'x');
    const fs::path file = data.write("Downloads/" + original.filename(), wrong);
    EXPECT_EQ(failure<DeliveryError>(wallpaper(101), false), DeliveryError::integrity().what());
    EXPECT_TRUE(fs::exists(file));
    const auto resolves = PerformanceRecorder::shared().samples(PerformanceSpan::originalResolve);
    EXPECT_FALSE(resolves.back().succeeded);
}

TEST_F(MediaStoreTest, TheCatalogueIsLoadedFromTheFoldersAtConstruction) {
    // No shipped catalogue: the store starts without one.
    EXPECT_EQ(test::await(store.manifest()), std::nullopt);
    EXPECT_EQ(test::await(store.libraryRoot()), std::nullopt);
    // Construction creates neither Downloads nor Imports.
    EXPECT_FALSE(fs::exists(data / "Downloads"));
    EXPECT_FALSE(fs::exists(data / "Imports"));

    // A catalogue placed as resources/media-manifest.json is read by a store constructed
    // afterwards, along with the library path passed as the third argument.
    resources.write("media-manifest.json", test::sampleUnsignedCatalog().dump());
    MediaStore loaded(data.path(), resources.path(), library.path());
    const auto manifest = test::await(loaded.manifest());
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->assets.contains("101"));
    EXPECT_EQ(test::await(loaded.libraryRoot()), library.path());
}
