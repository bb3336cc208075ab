// Exporting a catalogue wallpaper whose original is not on this computer yet: it is
// downloaded from the loopback delivery service first, then copied, and the download
// library is scanned again afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::wallpaperRecord;
namespace fs = std::filesystem;

TEST(AppModelExportIntegrationTest, AnOriginalNotYetLocalIsDownloadedFirstAndCounted) {
    test::TempDir scratch;
    const std::string video = test::readBytes(test::makeVideo(scratch / "red.mp4", {.seconds = 1.0}));
    test::LoopbackServer server;
    ModelFixture fixture;
    fixture.setCatalog({wallpaperRecord(1, "Red")});
    const auto model = fixture.makeModel();
    const MediaAsset asset = test::assetFor(video);
    std::map<std::string, WallpaperAssets> assets;
    assets.emplace("1", WallpaperAssets{asset, test::assetFor("poster", "jpg"), std::nullopt});
    const MediaManifest manifest(2, "test", *Url::parse(server.origin() + "/"), std::move(assets));
    model->setDeliveryManifest(manifest);
    test::await(model->media().setManifest(manifest));
    server.serve("/" + asset.path, {.body = video});
    ASSERT_FALSE(model->downloaded().contains("1"));

    const fs::path destination = scratch / "Red.mp4";
    fixture.dialogs.saveAnswers.push_back(destination);
    model->exportOriginal(*model->wallpaper("1"));
    ASSERT_TRUE(test::runUntil([&] { return model->toast() || model->message(); }));
    ASSERT_FALSE(model->message()) << model->message()->detail;
    EXPECT_EQ(model->toast(), "Original exported");
    EXPECT_EQ(test::readBytes(destination), video);
    EXPECT_EQ(test::readBytes(fixture.data / "Downloads" / asset.filename()), video);
    // The rescan after the export counts the new download.
    EXPECT_TRUE(test::runUntil([&] { return model->downloaded().contains("1"); }));
}
