// The two gates of the screen-saver selection: a review build and a wallpaper platform
// without the system path are refused at once with their alert, and nothing starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/Environment.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

// The review gate comes before the platform gate: a review build gets the on-hold alert even on
// 26.1.0. Otherwise 25.9.9, or no stored version at all, gets the too-old alert.
TEST(AppModelScreenSaverTest, AReviewBuildAndAnOlderPlatformAreRefusedAtOnce) {
    struct Case {
        const char* what;
        bool review;
        std::optional<std::string> platformVersion;
        const char* title;
        const char* detail;
    };
    const char* onHold = "Lock-screen integration is on hold";
    const char* onHoldDetail =
        "This review app does not register the macOS wallpaper extension. Desktop playback and the offline library "
        "are available for review.";
    const char* tooOld = "macOS 26 required";
    const char* tooOldDetail = "Native live lock-screen wallpapers require macOS Tahoe or later.";
    const std::vector<Case> cases{
        {"review build", true, "26.1.0", onHold, onHoldDetail},
        {"review build on an older platform", true, std::nullopt, onHold, onHoldDetail},
        {"older platform", false, "25.9.9", tooOld, tooOldDetail},
        {"default platform", false, std::nullopt, tooOld, tooOldDetail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own config folder through `XDG_CONFIG_HOME`, so a version written in
        // one case does not reach the next.
        test::TempDir config;
        test::ScopedEnvironment configHome("XDG_CONFIG_HOME");
        configHome.set(config.path().string());
        if (c.platformVersion) {
            // The version is written to the JSON user-defaults file of that domain, under
            // `WallpaperPlatformVersion`.
            platform::JsonFileUserDefaults(platform::JsonFileUserDefaults::fileFor("vov.azizid.Adarevo"))
                .set("WallpaperPlatformVersion", *c.platformVersion);
        }
        ModelFixture fixture;
        if (c.review) fixture.setBundle({{"SkyloomPreviewMode", "<true/>"}});
        const auto model = fixture.makeModel();
        const PersistentState before = model->state();

        // Wallpaper "1" comes from the fixture's catalogue. Either gate refuses before its kind or
        // its media matters.
        model->prepareLockScreen(*model->wallpaper("1"));
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, c.title);
        EXPECT_EQ(model->message()->detail, c.detail);
        // The alert is set synchronously and no operation starts. After one event-loop turn the
        // alert is unchanged, still no operation runs and the state is untouched, so nothing was
        // left queued.
        EXPECT_FALSE(model->operation());
        test::runOneTurn();
        EXPECT_EQ(model->message()->title, c.title);
        EXPECT_FALSE(model->operation());
        EXPECT_EQ(model->state(), before);
        // The extension folder stays empty, so no video was deployed for either refusal.
        EXPECT_TRUE(fs::is_empty(fixture.extension.path())) << "nothing was deployed";
    }
}
