// The Home Page card: one row per customizable rail in the model's order (curated
// sections between Recently Saved and New Arrivals), the end buttons disabled; hiding a
// rail keeps its row in place and saves its id as hidden; moving a rail saves the new
// order and moves its row, the same row, whose buttons follow its new place.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <algorithm>

#include "Skyloom/Settings/SettingsFixture.hpp"

namespace {

namespace test = vividra::test;
using namespace vividra;

// The rail ids of the card's rows, top to bottom.
QStringList rowOrder(const test::SettingsContent& content) {
    std::vector<QQuickItem*> rows;
    test::findItem(content.root(), [&](QQuickItem* item) {
        if (item->objectName().startsWith("railRow-")) rows.push_back(item);
        return false;
    });
    std::ranges::sort(rows, {}, [&](QQuickItem* row) { return row->mapToItem(content.root(), QPointF()).y(); });
    QStringList ids;
    for (QQuickItem* row : rows) ids << row->objectName().mid(8);
    return ids;
}

bool enabled(const test::SettingsContent& content, const QString& name) {
    QQuickItem* item = content.named(name);
    return item != nullptr && item->isEnabled();
}

TEST(HomePageCardTest, EveryCustomizableRailHasARowInOrderWithTheEndButtonsDisabled) {
    test::ViewHarness harness({440, 620});
    test::SettingsContent content(harness);
    EXPECT_EQ(rowOrder(content), QStringList({"recent", "saved", "fresh", "popular"}));
    EXPECT_TRUE(test::inOrder(content.accessibleNames(), {"Home Page", "Jump Back In", "Recently Saved",
                                                          "New Arrivals", "Most Downloaded", "Playback"}));
    for (const QString id : {"recent", "saved", "fresh", "popular"}) {
        EXPECT_TRUE(content.named("showRail-" + id)->property("checked").toBool()) << id.toStdString();
        EXPECT_EQ(enabled(content, "moveUp-" + id), id != "recent") << id.toStdString();
        EXPECT_EQ(enabled(content, "moveDown-" + id), id != "popular") << id.toStdString();
    }
    EXPECT_TRUE(harness.accessible("Move Most Downloaded up"));
    EXPECT_TRUE(harness.accessible("Move Jump Back In down"));

    // Curated sections of the model stand between the saved and the fresh rail.
    harness.model().setCuratedSections({{"picks", "Studio Picks", std::nullopt, {"1"}},
                                        {"calm", "Calm Corners", std::nullopt, {"2"}}});
    content.settle();
    EXPECT_EQ(rowOrder(content), QStringList({"recent", "saved", "curated:picks", "curated:calm", "fresh", "popular"}));
    EXPECT_EQ(content.named("railRow-curated:calm")->property("title").toString(), "Calm Corners");
    EXPECT_TRUE(harness.accessible("Move Studio Picks down"));
}

TEST(HomePageCardTest, HidingNewArrivalsKeepsItsRowInPlaceAndSavesFreshAsHidden) {
    test::ViewHarness harness({440, 620});
    test::SettingsContent content(harness);
    content.click("showRail-fresh");
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).hiddenHomeRails, std::set<std::string>{"fresh"});
    EXPECT_EQ(rowOrder(content), QStringList({"recent", "saved", "fresh", "popular"}));
    EXPECT_FALSE(content.named("showRail-fresh")->property("checked").toBool());

    content.click("showRail-fresh");
    EXPECT_TRUE(test::ModelFixture::repositoryState(harness.model()).hiddenHomeRails.empty());
    EXPECT_TRUE(content.named("showRail-fresh")->property("checked").toBool());
}

TEST(HomePageCardTest, MovingMostDownloadedUpSavesTheOrderAndMovesItsOwnRow) {
    test::ViewHarness harness({440, 620});
    test::SettingsContent content(harness);
    QQuickItem* row = content.named("railRow-popular");
    EXPECT_FALSE(enabled(content, "moveDown-popular"));

    content.click("moveUp-popular");
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).homeRailOrder,
              (std::vector<std::string>{"recent", "saved", "popular", "fresh"}));
    EXPECT_EQ(rowOrder(content), QStringList({"recent", "saved", "popular", "fresh"}));
    EXPECT_EQ(content.named("railRow-popular"), row) << "the row keeps its identity";
    EXPECT_TRUE(enabled(content, "moveDown-popular"));
    EXPECT_FALSE(enabled(content, "moveDown-fresh"));
    EXPECT_TRUE(harness.accessible("Move Most Downloaded down"));
}

}  // namespace
