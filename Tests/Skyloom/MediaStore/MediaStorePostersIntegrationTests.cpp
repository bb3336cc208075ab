// Posters fetched from the loopback delivery service into the disk cache, its
// modification-time refresh and its trimming.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/ErrorText.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"

namespace fs = std::filesystem;
using vividra::DeliveryError;
using vividra::MediaAsset;
using vividra::MediaManifest;
using vividra::MediaStore;
using vividra::Url;
using vividra::WallpaperAssets;
namespace test = vividra::test;

namespace {

// Serves one poster and builds a catalogue naming it for wallpaper 7; the catalogue sits in an
// optional because it is built in SetUp, once the poster is being served.
class MediaStorePosterTest : public ::testing::Test {
protected:
    test::LoopbackServer server;
    test::TempDir data;
    test::TempDir resources;
    MediaStore store{data.path(), resources.path(), std::nullopt};
    std::string posterBytes = "poster image bytes";
    MediaAsset poster = test::assetFor(posterBytes, "jpg");
    std::optional<MediaManifest> manifest;

    void SetUp() override {
        server.serve("/" + poster.path, {.body = posterBytes});
        manifest.emplace(2, "test", *Url::parse(server.origin() + "/"),
                         std::map<std::string, WallpaperAssets>{
                             {"7", WallpaperAssets{test::assetFor("o7"), poster, std::nullopt}}});
        test::await(store.setManifest(*manifest));
    }
    // fetch asks for the first catalogue's poster address, which TheLookUpFollowsTheCatalogueInUse
    // relies on after replacing that catalogue.
    fs::path fetch(bool measured = true) { return test::await(store.resolvePoster(manifest->url(poster), measured)); }
};

}  // namespace

TEST_F(MediaStorePosterTest, APosterIsFetchedOnceAndRefreshedOnEveryRequest) {
    const fs::path file = fetch();
    EXPECT_EQ(file, data / "Cache/Posters" / poster.filename());
    EXPECT_EQ(test::readBytes(file), posterBytes);
    // Ages the file by a day so that a refresh shows in its modification time.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
    // The ledger recorded the old date; the store re-checks the file without downloading.
    EXPECT_EQ(fetch(false), file);
    EXPECT_EQ(server.requests().size(), 1u);
    // The second request moved the date back to now, so a poster in use does not look old to the
    // oldest-first trim.
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(file), std::chrono::minutes(1));
}

TEST_F(MediaStorePosterTest, TheFolderIsTrimmedOldestFirstButNeverThePosterJustFetched) {
    const fs::path posters = data / "Cache/Posters";
    test::makeSparseFile(posters / "old.jpg", 100, std::chrono::hours(5));
    test::makeSparseFile(posters / "older.webp", 100, std::chrono::hours(6));
    test::makeSparseFile(posters / "big.heic", MediaStore::posterCacheCap - 100, std::chrono::hours(4));
    // other.png and upper.JPG are the oldest and a megabyte each, yet they are left out of the
    // total and are never removed.
    test::makeSparseFile(posters / "other.png", 1'000'000, std::chrono::hours(9));
    test::makeSparseFile(posters / "upper.JPG", 1'000'000, std::chrono::hours(9));
    const fs::path file = fetch();
    // Total = cap + 100 + poster: the oldest (older.webp) and then old.jpg go.
    EXPECT_FALSE(fs::exists(posters / "older.webp"));
    // With the 18-byte poster, dropping older.webp still leaves cap + 18, above the cap; dropping
    // old.jpg brings the total to cap − 82 and the trim stops, so big.heic stays.
    EXPECT_FALSE(fs::exists(posters / "old.jpg"));
    EXPECT_TRUE(fs::exists(posters / "big.heic"));
    EXPECT_TRUE(fs::exists(posters / "other.png"));
    EXPECT_TRUE(fs::exists(posters / "upper.JPG"));
    EXPECT_TRUE(fs::exists(file));

}

TEST_F(MediaStorePosterTest, AnAddressThatIsNoCataloguePosterIsUnavailable) {
    // One address is on the catalogue's host with a path it does not list, the other carries the
    // poster's path on another host; both are refused.
    for (const std::string& address : {server.origin() + "/assets/other.jpg", std::string("https://elsewhere.example/") + poster.path}) {
        EXPECT_EQ(test::errorText<DeliveryError>(
                      [&] { test::await(store.resolvePoster(*Url::parse(address), true)); }),
                  DeliveryError::unavailable().what());
    }
    // Both are refused before any work: no cache folder is created and no request is made.
    EXPECT_FALSE(fs::exists(data / "Cache"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(MediaStorePosterTest, TheLookUpFollowsTheCatalogueInUse) {
    // The first catalogue's poster is fetched and cached before the catalogue is replaced, so the
    // refusal below does not come from a missing file.
    fetch();
    const std::string otherBytes = "another poster";
    const MediaAsset other = test::assetFor(otherBytes, "jpg");
    server.serve("/" + other.path, {.body = otherBytes});
    const MediaManifest replacement(2, "test", *Url::parse(server.origin() + "/"),
                                    std::map<std::string, WallpaperAssets>{
                                        {"8", WallpaperAssets{test::assetFor("o8"), other, std::nullopt}}});
    test::await(store.setManifest(replacement));
    // The poster of the catalogue replaced is no longer one; the new catalogue's is.
    EXPECT_EQ(test::errorText<DeliveryError>([&] { fetch(); }), DeliveryError::unavailable().what());
    EXPECT_EQ(test::await(store.resolvePoster(replacement.url(other), true)),
              data / "Cache/Posters" / other.filename());
}
