// Applying a wallpaper through the model with the desktop engine on a real X display:
// the video plays behind the desktop and the saved state names it for the display.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"

using namespace vividra;
using vividra::test::ModelFixture;

namespace {

// Whether a 0xRRGGBB pixel is mostly red.
bool mostlyRed(std::uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) >= 160 && ((pixel >> 8) & 0xFF) <= 90 && (pixel & 0xFF) <= 90;
}

}  // namespace

TEST(AppModelApplyGuiTest, ASeedWallpaperPlaysOnTheDesktopAndIsSavedForItsDisplay) {
    ModelFixture fixture;
    Json record = test::wallpaperRecord(31, "Ember");
    record["duration_seconds"] = 2.0;
    fixture.setCatalog({record});
    test::makeVideo(fixture.resources / "Seed/31.mp4", {.width = 640, .height = 360, .seconds = 2.0, .colour = "red"});
    AppModel::Environment environment = fixture.environment();
    environment.makeEngine = {};  // the engine of the X desktop
    const auto model = ModelFixture::settled(
        std::make_unique<AppModel>(fixture.resources.path(), fixture.data.path(), environment));

    model->apply(*model->wallpaper("31"), "all", true);
    ASSERT_TRUE(test::runUntil([&] { return !model->activeOperation(); }));
    ASSERT_FALSE(model->message()) << model->message()->detail;
    EXPECT_EQ(model->toast(), "Ember applied");

    ASSERT_FALSE(model->displays().empty());
    const platform::DisplayScreen& screen = model->displays().front();
    const std::string key = DesktopEngine::screenID(screen);
    ASSERT_TRUE(model->engine().sessions().contains(key));
    EXPECT_TRUE(model->engine().sessions().at(key)->player->isReadyForDisplay());
    const QPoint centre = screen.frame.center();
    EXPECT_TRUE(test::runUntil([&] { return mostlyRed(test::screenPixel(centre.x(), centre.y())); }))
        << std::hex << test::screenPixel(centre.x(), centre.y());
    EXPECT_EQ(ModelFixture::repositoryState(*model).assignments.at(key), "31");
}
