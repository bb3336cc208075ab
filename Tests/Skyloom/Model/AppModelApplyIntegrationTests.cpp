// Applying wallpapers whose originals come from the loopback delivery service: the
// download's progress text, a newer apply taking over a running download, and the
// background fetch of the next playlist wallpaper.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

namespace {

Json videoRecord(std::int64_t key, const std::string& title) {
    Json record = test::wallpaperRecord(key, title);
    record["duration_seconds"] = 2.0;
    return record;
}

// "A" (21) is only on the delivery service, whose answer stops after 999 of its 1000
// bytes until released; "B" (22) is in the resources' "Seed".
struct DeliveryFixture : ModelFixture {
    DeliveryFixture() {
        setCatalog({videoRecord(21, "A"), videoRecord(22, "B")});
        test::makeVideo(resources / "Seed/22.mp4", {.seconds = 1.0});
        const std::string body(1000, 'v');
        original = test::assetFor(body);
        server.serve("/" + original.path, {.body = body, .holdAfter = 999});
        PersistentState saved;
        saved.settings.telemetryConsent = TelemetryConsent::granted;
        StateRepository(data.path()).save(saved);
    }
    ~DeliveryFixture() { server.release(); }

    std::unique_ptr<AppModel> makeDeliveringModel() {
        auto model = makeModel();
        test::await(model->media().setManifest(
            MediaManifest(2, "test", *Url::parse(server.origin() + "/"),
                          {{"21", WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt}}})));
        return model;
    }

    test::LoopbackServer server;
    MediaAsset original;
};

}  // namespace

TEST(AppModelApplyIntegrationTest, ANewerApplyTakesOverADownloadShowingItsProgress) {
    DeliveryFixture fixture;
    const auto model = fixture.makeDeliveringModel();
    const Wallpaper a = *model->wallpaper("21");
    const Wallpaper b = *model->wallpaper("22");

    model->apply(a, "all", true);
    ASSERT_TRUE(test::runUntil([&] { return model->operation() == "Downloading A \u00B7 99%"; }))
        << model->operation().value_or("none");
    const TaskHandle first = *model->operationTask();

    model->apply(b, "all", true);
    EXPECT_TRUE(first.isCancelled());
    ASSERT_TRUE(test::runUntil([&] { return !model->activeOperation(); }));
    // A late report of the first download no longer reaches the progress text.
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();
    EXPECT_FALSE(model->operation());

    EXPECT_FALSE(model->message()) << model->message()->detail;
    EXPECT_EQ(model->toast(), "B applied");
    EXPECT_EQ(model->state().telemetryCounters.at("wallpapers_applied"), 1);
    for (const auto& screen : model->displays()) {
        EXPECT_EQ(model->state().assignments.at(DesktopEngine::screenID(screen)), "22");
    }
    EXPECT_EQ(model->state().history, std::vector<std::string>{"22"});
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads" / fixture.original.filename()));
}

TEST(AppModelApplyIntegrationTest, StoppingTheAutomationLeavesTheFetchOfTheNextWallpaper) {
    DeliveryFixture fixture;
    const auto model = fixture.makeDeliveringModel();
    const WallpaperPlaylist playlist("6C2A2E1E-1111-4A4A-8B8B-000000000001", "Mix", {"21", "22"}, 60, false);
    PersistentState playing = model->state();
    playing.playlists = {playlist};
    playing.automation = AutomationMode::playlist;
    playing.activePlaylist = playlist.id;
    model->setState(playing);

    model->prefetchNextPlaylist();
    EXPECT_EQ(model->queuedPlaylistID(), "21");
    // The next wallpaper's original is on its way: its first 999 bytes have arrived.
    const fs::path destination = fixture.data / "Downloads" / fixture.original.filename();
    ASSERT_TRUE(test::runUntil([&] {
        std::error_code error;
        return fs::file_size(HTTPFileTransfer::partialURL(destination), error) == 999;
    }));
    const TaskHandle fetch = *model->prefetchTask();

    model->stopAutomation();
    EXPECT_TRUE(fetch.isCancelled());
    EXPECT_FALSE(model->queuedPlaylistID());
    // The downloader lets go of the transfer once its last requester has left.
    EXPECT_TRUE(test::runUntil([&] { return fs::exists(HTTPFileTransfer::resumeURL(destination)); }));
    EXPECT_FALSE(model->message());
}
