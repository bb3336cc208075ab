// The sort picker on the Explore page: every order in its declared order, 180 wide with its
// label; a choice made with the keyboard writes the query's sort once, keeps the page
// unfiltered and reorders the cards; the picker follows the query changed elsewhere.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "Skyloom/Views/ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

TEST(SortPickerGuiTest, ChoosingTitleWithTheKeyboardWritesTheSortOnceAndReordersTheCards) {
    ViewHarness harness({1280, 900});
    test::useExploreCatalog(harness);
    test::ExplorePage page(harness);
    ASSERT_TRUE(page.loaded());
    QQuickItem* box = page.named("sortPicker");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("model").toStringList(), QStringList({"Latest", "Most downloaded", "Most liked", "Title"}));
    EXPECT_EQ(box->parentItem()->width(), 180);
    EXPECT_EQ(page.sortText(), "Latest");
    EXPECT_EQ(page.cardIds().first(), "1");
    const auto node = harness.accessible("Sort");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, QAccessible::ComboBox);

    QSignalSpy queries(&harness.model(), &AppModel::queryChanged);
    box->forceActiveFocus(Qt::TabFocusReason);
    harness.key(Qt::Key_Space);
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(test::runUntil([&] { return popup->property("opened").toBool(); }));
    for (int i = 0; i < 3; ++i) harness.key(Qt::Key_Down);
    harness.key(Qt::Key_Return);
    page.settle();

    EXPECT_EQ(queries.count(), 1) << "one change of the query for one choice";
    CatalogQuery expected;
    expected.sort = WallpaperSort::title;
    EXPECT_EQ(harness.model().query(), expected);
    EXPECT_EQ(page.sortText(), "Title");
    EXPECT_TRUE(page.categoriesShown()) << "the sort never filters";
    EXPECT_EQ(page.title(), "All Wallpapers");
    EXPECT_EQ(page.cardIds(), QStringList({"3", "5", "1", "2", "4"})) << "Aurora, Beach, Coral, Nebula, Zenith";

    harness.model().setQuery(CatalogQuery());
    page.settle();
    EXPECT_EQ(page.sortText(), "Latest") << "the picker follows a query set elsewhere";
    harness.key(Qt::Key_Down);
    EXPECT_EQ(harness.model().query().sort, WallpaperSort::popular) << "still the user's to change";
}
