// The media block with the desktop engine of a real X display: the 4K original plays behind
// the desktop, its still becomes the desktop picture, and every check of the block passes,
// with the block's waits in real time.
#include <gtest/gtest.h>

#include <QImageReader>

#include "Skyloom/SelfCheck/MediaBlockFixture.hpp"

namespace {

namespace test = vividra::test;
using vividra::Json;

TEST(SelfCheckDesktopGui, TheBlockPassesWithTheRealEngine) {
    test::MediaBlockFixture fixture;
    vividra::AppModel::Environment environment = fixture.environment();
    environment.makeEngine = {};  // the engine of the X desktop
    // The block's waits in real time, as in the application: the model's apply waits for
    // the player's first frame, which no scheduler of the test can hurry.
    vividra::platform::ThreadScheduler realTime;
    environment.scheduler = &realTime;
    const auto model = test::ModelFixture::settled(std::make_unique<vividra::AppModel>(
        fixture.resources.path(), fixture.data.path(), environment));
    ASSERT_FALSE(model->engine().screens().empty());

    const std::vector<Json> entries = fixture.runBlock(*model);
    ASSERT_EQ(test::entryNames(entries), test::wholeBlockNames());
    for (const Json& entry : entries) EXPECT_EQ(entry["pass"], true) << entry.dump();

    const std::string window = test::entryNamed(entries, "desktop-window")["detail"];
    EXPECT_NE(window.find("\"ignoresMouse\": true"), std::string::npos) << window;
    EXPECT_NE(window.find("\"canBecomeKey\": false"), std::string::npos) << window;
    // The still of the apply stays in the data folder at the original's width.
    bool still = false;
    for (const auto& item : std::filesystem::directory_iterator(fixture.data / "Desktop Stills"))
        still = still || QImageReader(QString::fromStdString(item.path().string())).size().width() == 3840;
    EXPECT_TRUE(still);
    EXPECT_TRUE(model->engine().sessions().empty());
}

}  // namespace
