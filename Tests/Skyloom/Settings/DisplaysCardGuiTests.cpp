// The Displays card over two fake displays: each row shows the output's name, the title
// of the wallpaper assigned to it (a display without a UUID is found under its "display-"
// key) or "System wallpaper", and its pixel size; applying to the second display updates
// its row, and disconnecting it removes the row.
#include <gtest/gtest.h>

#include <filesystem>

#include "Skyloom/Model/SystemPathFixture.hpp"
#include "Skyloom/Settings/SettingsFixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace vividra;

TEST(DisplaysCardTest, RowsFollowTheAssignmentsAndTheConnectedDisplays) {
    test::ViewHarness harness({440, 620});
    harness.fixture.setCatalog({test::videoRecord(1, "Aurora"), test::videoRecord(2, "Beach")});
    fs::create_directories(harness.fixture.resources / "Seed");
    fs::copy_file(test::sharedClip(), harness.fixture.resources / "Seed/2.mp4");
    const platform::DisplayScreen first = harness.fixture.desktop.screens.screens().front();
    harness.fixture.desktop.screens.set({first, test::secondScreen});
    const std::string firstKey = DesktopEngine::screenID(first);
    const std::string secondKey = DesktopEngine::screenID(test::secondScreen);
    ASSERT_EQ(secondKey, "display-2");
    PersistentState saved;
    saved.hasSeenWelcome = true;
    saved.assignments = {{firstKey, "1"}};
    StateRepository(harness.fixture.data.path()).save(saved);
    AppModel& model = harness.model();
    test::SettingsContent content(harness);

    const auto row = [&](const std::string& key, const char* part) {
        QQuickItem* item = test::findNamed(content.named(QString::fromStdString("displayRow-" + key)), part);
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_TRUE(test::inOrder(content.accessibleNames(),
                              {"Displays", "DP-1", "Aurora", "1920 \u00D7 1080", "HDMI-1", "System wallpaper",
                               "1280 \u00D7 1024", "Downloads"}))
        << content.accessibleNames().join(" | ").toStdString();

    model.apply(*model.wallpaper("2"), secondKey, true);
    ASSERT_TRUE(test::runUntil([&] { return !model.operation() && model.state().assignments.contains(secondKey); }));
    content.settle();
    EXPECT_EQ(row(secondKey, "rowSubtitle"), "Beach");
    EXPECT_EQ(row(firstKey, "rowSubtitle"), "Aurora");

    harness.fixture.desktop.screens.set({first});
    ASSERT_TRUE(test::runUntil([&] { return model.displays().size() == 1; }));
    content.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content.named(QString::fromStdString("displayRow-" + secondKey)), nullptr);
    EXPECT_FALSE(content.accessibleNames().contains("HDMI-1"));
    EXPECT_EQ(row(firstKey, "displaySize"), "1920 \u00D7 1080");
}

}  // namespace
