// The poster prefetch against the loopback delivery service: the bounded queue, one
// fetch at a time, failures passed over, and the drain stopped when the window hides.
#include <gtest/gtest.h>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"

using namespace vividra;
using vividra::test::LoopbackServer;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

namespace {

// Fixture shared by the poster tests. `serveCatalogue` builds `model`, and it must run before any
// helper that reads `model` or `posters`. `posters` holds one asset per wallpaper in catalogue
// order, so an index means the same wallpaper in `url`, `cached` and the server routes.
class PosterPrefetchTest : public testing::Test {
protected:
    // `count` catalogue wallpapers whose posters the server holds (all but `missing`).
    void serveCatalogue(std::size_t count, std::optional<std::size_t> missing = std::nullopt) {
        std::vector<Json> records;
        std::map<std::string, WallpaperAssets> assets;
        for (std::size_t index = 0; index < count; ++index) {
            // Keys start at 1000, so index 0 is wallpaper 1000 and index 2 is 1002. The decimal
            // string of the key also keys `assets`.
            const auto key = static_cast<std::int64_t>(1000 + index);
            records.push_back(test::wallpaperRecord(key, "Wallpaper " + std::to_string(index)));
            const std::string bytes = "poster " + std::to_string(index);
            const MediaAsset poster = test::assetFor(bytes, "jpg");
            posters.push_back(poster);
            assets.emplace(std::to_string(key), WallpaperAssets{test::assetFor("original " + bytes), poster, std::nullopt});
            // `index != missing` compares a number with an optional. With no `missing`, every
            // comparison is true and every poster is served. With `missing` = 1, only index 1 gets
            // no route.
            if (index != missing) server.serve("/" + poster.path, {.body = bytes});
        }
        fixture.setCatalog(records);
        model = fixture.makeModel();
        // The manifest's base is the server origin, so each poster path resolves to `url(index)`.
        // Both the model and its media get the manifest, and the media update is awaited before
        // any prefetch.
        const MediaManifest manifest(2, "test", *Url::parse(server.origin() + "/"), assets);
        model->setDeliveryManifest(manifest);
        test::await(model->media().setManifest(manifest));
    }

    std::string url(std::size_t index) const { return server.origin() + "/" + posters[index].path; }
    fs::path cached(std::size_t index) const { return fixture.data / "Cache/Posters" / posters[index].filename(); }
    // The queue counts as drained once the model reports no prefetch in progress, which also holds
    // when nothing was ever queued.
    bool drained() const { return !model->isPrefetchingPosters(); }

    LoopbackServer server;
    ModelFixture fixture;
    std::vector<MediaAsset> posters;
    std::unique_ptr<AppModel> model;
};

}  // namespace

TEST_F(PosterPrefetchTest, EveryRemotePosterIsFetchedOnceAndAFailurePassesOver) {
    serveCatalogue(3, 1);
    // A limit of 48 exceeds the three wallpapers, so all three posters are candidates.
    model->prefetchPosters(model->catalog(), 48);
    ASSERT_TRUE(test::runUntil([&] { return drained(); }));
    EXPECT_TRUE(fs::exists(cached(0)));
    EXPECT_FALSE(fs::exists(cached(1)));
    EXPECT_TRUE(fs::exists(cached(2))) << "a failed poster stopped the drain";

    // Poster 1 failed, yet it counts as handed out like the others. The second call therefore
    // queues nothing, and the server has seen exactly three requests, one per poster.
    model->prefetchPosters(model->catalog(), 48);
    EXPECT_TRUE(drained()) << "posters handed out are not queued again";
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(PosterPrefetchTest, TheQueueKeepsTheFirstPostersAndHidingTheWindowStopsTheDrain) {
    serveCatalogue(300);
    // Re-registering poster 0 with `holdAfter` keeps its response held. The drain then stops with
    // one fetch in flight, and the queue can be inspected mid-drain.
    server.serve("/" + posters[0].path, {.body = "poster 0", .holdAfter = 0});
    model->prefetchPosters(model->catalog(), 300);
    ASSERT_TRUE(server.waitForHeld(1));
    // The limit of 300 is cut to the first 256 posters. Poster 0 is in flight, so indices 1 to 255
    // are pending, and the last of them is `url(255)`.
    EXPECT_EQ(model->prefetchQueue().count(), 255u) << "one handed out, the rest of the first 256 pending";
    EXPECT_EQ(model->prefetchQueue().pending().back(), url(255));

    // Hiding the window empties the queue at once. Releasing the held response afterwards must not
    // lead to a second request.
    model->setBrowserVisible(false);
    EXPECT_TRUE(model->prefetchQueue().isEmpty());
    server.release();
    ASSERT_TRUE(test::runUntil([&] { return drained(); }));
    EXPECT_EQ(server.requests().size(), 1u) << "the drain went on after the window was hidden";

    model->setBrowserVisible(true);
    model->prefetchPosters(model->catalog(), 300);
    // Pending and remembered posters are summed, so posters already handed out by the new drain
    // are still counted. The total of 257 is the 256 cap plus poster 0, which stays remembered
    // from before the window was hidden.
    EXPECT_EQ(model->prefetchQueue().count() + model->prefetchQueue().warmedCount(), 257u);
    EXPECT_EQ(model->prefetchQueue().warmed().count(url(0)), 1u) << "the poster handed out stays remembered";
    // Hiding again stops this drain so the test ends with no fetch pending.
    model->setBrowserVisible(false);
    ASSERT_TRUE(test::runUntil([&] { return drained(); }));
}

TEST_F(PosterPrefetchTest, NothingIsQueuedForLocalPostersANilLimitOrTheViewRendering) {
    serveCatalogue(2);
    // A limit of 0 queues nothing.
    model->prefetchPosters(model->catalog(), 0);
    EXPECT_TRUE(drained());
    // An import record with a negative key has no remote poster, so nothing is queued for it.
    model->prefetchPosters({test::importRecord(-5, "Mine")}, 48);
    EXPECT_TRUE(drained());
    EXPECT_TRUE(model->prefetchQueue().isEmpty());

    // The `--render-views` argument makes a second model that shares the manifest but queues
    // nothing. Across the whole test, the server sees no request.
    fixture.arguments = {"Vividra", "--render-views"};
    auto rendering = fixture.makeModel();
    rendering->setDeliveryManifest(model->deliveryManifest());
    rendering->prefetchPosters(rendering->catalog(), 48);
    EXPECT_TRUE(rendering->prefetchQueue().isEmpty());
    EXPECT_TRUE(server.requests().empty());
}
