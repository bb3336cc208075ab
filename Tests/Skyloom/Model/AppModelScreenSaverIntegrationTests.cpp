// Making a video the screen saver on the system path: the video is deployed into the
// extension's library, the extension registered and the video selected on the "Idle"
// surface of every connected display, with the test's store, tools and time. Stills and
// posters that cannot be had end in the alert and select nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/PropertyList/PropertyList.hpp"
#include "Skyloom/Model/SystemPathFixture.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "WallpaperCore/SystemWallpaper/NativeWallpaperSelection.hpp"

using namespace vividra;
using vividra::test::SystemPathTest;
using vividra::test::videoRecord;
using vividra::test::wallpaperRecord;
namespace fs = std::filesystem;
using Surface = NativeWallpaperSelection::Surface;

namespace {

class ScreenSaverTest : public SystemPathTest {
protected:
    // Aurora (11) and Beach (12) are videos with local posters; Grey (13) is a still
    // image; Fog (14) is a video without a local poster.
    ScreenSaverTest() {
        fixture.setCatalog(
            {videoRecord(11, "Aurora"), videoRecord(12, "Beach"), wallpaperRecord(13, "Grey"), videoRecord(14, "Fog")});
        for (const char* id : {"13", "14"}) {
            fs::copy_file(test::sharedClip(), fixture.resources / "Seed" / (std::string(id) + ".mp4"));
        }
        test::makeImage(fixture.resources / "Posters" / "13.jpg", 64, 36, "gray");
    }

    // Prepares the screen saver and runs until its alert is up.
    void prepare(AppModel& model, const std::string& id) {
        std::vector<std::string> progress;
        const auto connection = QObject::connect(&model, &AppModel::operationChanged,
                                                 [&] { progress.push_back(model.operation().value_or("-")); });
        model.prepareLockScreen(*model.wallpaper(id));
        ASSERT_TRUE(runServicesUntil([&] { return model.message().has_value(); }));
        ASSERT_TRUE(runServicesUntilIdle());
        QObject::disconnect(connection);
        EXPECT_EQ(progress, (std::vector<std::string>{"Preparing native lock-screen wallpaper\u2026", "-"}));
    }

    platform::plist::Dictionary storeNow() const {
        return platform::plist::parseDictionary(platform::files::read(store())).value();
    }
    std::set<std::string> everyKey() const { return {firstKey(), secondKey()}; }
    std::vector<std::string> deployed() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fixture.extension / "videos", error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

}  // namespace

TEST_F(ScreenSaverTest, TheVideoIsSelectedOnTheIdleSurfaceOfEveryDisplay) {
    // The user's switch of the system path does not matter here.
    PersistentState saved = StateRepository(dataRoot()).load().state.value();
    saved.settings.nativeDesktopEnabled = false;
    StateRepository(dataRoot()).save(saved);
    const auto model = makeModel();
    const PersistentState before = model->state();

    prepare(*model, "11");
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Screen saver selected") << model->message()->detail;
    EXPECT_EQ(model->message()->detail,
              "Aurora is selected as your native screen saver. macOS runs it after Vividra quits. Your existing idle "
              "timer is unchanged.");

    const std::vector<std::string> videos = deployed();
    ASSERT_EQ(videos.size(), 1u);
    const std::string& videoID = videos.front();
    EXPECT_TRUE(NativeWallpaperSelection::showsOnAll(storeNow(), everyKey(), Surface::screenSaver, videoID));
    EXPECT_FALSE(NativeWallpaperSelection::showsOnAll(storeNow(), everyKey(), Surface::desktop, videoID))
        << "the desktops keep what they show";
    EXPECT_EQ(toolLog("registrations"),
              "-a " + (fixture.bundleFolder / "Vividra.app" / LockScreenService::extensionBundlePath).string() + "\n");
    EXPECT_NE(toolLog("restarts").find("WallpaperAgent"), std::string::npos);

    // Nothing of it is kept by the model.
    EXPECT_EQ(model->state(), before);
    EXPECT_FALSE(model->toast());
    EXPECT_TRUE(model->engine().sessions().empty());
}

TEST_F(ScreenSaverTest, AStillOrAPosterThatCannotBeHadSelectsNothing) {
    struct Case {
        const char* id;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases{
        {"13", "Choose a video wallpaper for the live lock screen."},
        // Fog's poster is the catalogue's, which the delivery service does not have.
        {"14", std::nullopt},
    };
    const std::string storeBefore = platform::files::read(store());
    const auto model = makeModel();
    test::LoopbackServer server;
    std::map<std::string, WallpaperAssets> assets;
    assets.emplace("14", WallpaperAssets{test::assetFor(test::readBytes(test::sharedClip())),
                                         test::assetFor("poster", "jpg"), std::nullopt});
    const MediaManifest manifest(2, "test", *Url::parse(server.origin() + "/"), std::move(assets));
    model->setDeliveryManifest(manifest);
    test::await(model->media().setManifest(manifest));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        model->setMessage(std::nullopt);
        prepare(*model, c.id);
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Could not prepare lock-screen wallpaper");
        if (c.detail) EXPECT_EQ(model->message()->detail, *c.detail);
        EXPECT_TRUE(deployed().empty());
        EXPECT_EQ(toolLog("registrations"), "");
        EXPECT_EQ(platform::files::read(store()), storeBefore);
    }
}
