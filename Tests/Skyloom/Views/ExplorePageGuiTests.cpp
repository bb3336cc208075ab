// The Explore page in a window: the unfiltered page (header, chips, categories, the whole
// collection counted without imports), the filtered one (the filter's title, the count of
// matches, the cards or the empty state that clears every filter), the search button, and
// the catalogue count in the locale's grouping.
#include <gtest/gtest.h>

#include <QLocale>
#include <QQuickItem>
#include <QSignalSpy>

#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Skyloom/Views/ExploreFixture.hpp"

using namespace vividra;
using test::ViewHarness;

// Drives the Explore page through a ViewHarness window over the five-wallpaper catalogue from
// ExploreFixture, reading what a user sees through ExplorePage and checking it against AppModel's
// query and results. Each test sets the catalogue, state or query before building ExplorePage,
// because its constructor loads and settles the page. Clicking a chip toggles its filter, and the
// heading's title and subtitle follow whichever filter remains. The unfiltered subtitle counts
// only catalogue records, while the grid and the model's results include imports. The last test
// changes the default locale and restores it before asserting.
TEST(ExplorePageGuiTest, AFreshQueryShowsCategoriesAndAllWallpapersCountingTheCatalogueOnly) {
    ViewHarness harness({1280, 900});
    test::useExploreCatalog(harness);
    // The import with key -5 makes six results against five catalogue records, so the subtitle,
    // the results size and the card count show which totals include imports.
    PersistentState state = harness.model().state();
    state.imports.push_back(test::importRecord(-5, "Mine"));
    harness.model().setState(state);
    test::ExplorePage page(harness);
    ASSERT_TRUE(page.loaded());

    EXPECT_TRUE(harness.accessible("Explore").has_value());
    EXPECT_TRUE(harness.accessible("Let your wallpaper tell a story. No ads. No limits.\nMade for your Mac.").has_value());
    EXPECT_TRUE(page.categoriesShown());
    EXPECT_EQ(page.title(), "All Wallpapers");
    EXPECT_EQ(page.subtitle(), "5 original wallpapers, ready to explore") << "the import is not counted";
    EXPECT_EQ(harness.model().results().size(), 6u);
    EXPECT_EQ(page.cardIds().size(), 6) << "the grid shows the import too";
    EXPECT_FALSE(page.emptyShown());

    // Copying the query and spying on queryChanged proves the search button only opens search: the
    // query is unchanged and no change signal fires.
    const CatalogQuery before = harness.model().query();
    QSignalSpy queries(&harness.model(), &AppModel::queryChanged);
    harness.click(harness.item("findWallpaper"));
    EXPECT_TRUE(harness.model().searchVisible());
    EXPECT_EQ(harness.model().query(), before);
    EXPECT_EQ(queries.count(), 0);
}

TEST(ExplorePageGuiTest, ChipsTurnThePageFilteredAndClearBringsBackTheWholeCollection) {
    ViewHarness harness({1280, 900});
    test::useExploreCatalog(harness);
    test::ExplorePage page(harness);
    ASSERT_TRUE(page.loaded());
    QQuickItem* list = page.page();
    EXPECT_EQ(list->property("contentY").toDouble(), list->property("originY").toDouble()) << "opens at the top";

    // Scrolled a little, the chips stay under the pointer while the categories go.
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    page.settle();
    // The chip's scene position before the click; after filtering it must stay within one pixel
    // even though the categories section is hidden.
    const QPointF chipAt = page.chip("Space")->mapToScene({0, 0});
    harness.click(page.chip("Space"));
    page.settle();
    EXPECT_NEAR(page.chip("Space")->mapToScene({0, 0}).y(), chipAt.y(), 1.0);
    EXPECT_FALSE(page.categoriesShown());
    EXPECT_EQ(page.title(), "Space");
    // Space holds Zenith (4) and Nebula (2), hence 2.
    EXPECT_EQ(page.subtitle(), "2 wallpapers");

    // Clicks toggle: Monochrome is added and then Space removed, leaving Monochrome as the only
    // filter, so it names the title.
    harness.click(page.chip("Monochrome  B&W"));
    harness.click(page.chip("Space"));
    EXPECT_EQ(page.title(), "Monochrome");
    EXPECT_EQ(page.subtitle(), QString::number(harness.model().results().size()) + " wallpapers");
    EXPECT_EQ(page.cardIds(), QStringList({"3", "2"})) << "the monochrome ones, latest first";
    EXPECT_NE(page.chip("Clear"), nullptr);

    // Lockscreen replaces Monochrome and matches only Beach (5); the subtitle keeps the plural
    // form even for 1.
    harness.click(page.chip("Lockscreen Collection"));
    harness.click(page.chip("Monochrome  B&W"));
    EXPECT_EQ(page.title(), "Lockscreen Collection");
    EXPECT_EQ(page.subtitle(), "1 wallpapers");

    harness.click(page.chip("Clear"));
    EXPECT_EQ(harness.model().query(), CatalogQuery());
    EXPECT_TRUE(page.categoriesShown());
    EXPECT_EQ(page.title(), "All Wallpapers");
    EXPECT_EQ(page.subtitle(), "5 original wallpapers, ready to explore");
    EXPECT_EQ(page.chip("Clear"), nullptr);
}

TEST(ExplorePageGuiTest, AFilterMatchingNothingShowsTheEmptyStateWhoseButtonResetsTheSortToo) {
    ViewHarness harness({1280, 900});
    test::useExploreCatalog(harness);
    // Text that matches no title plus a non-default sort, set on the model before the page loads
    // so that it opens in the empty state.
    CatalogQuery nothing;
    nothing.text = "no such wallpaper";
    nothing.sort = WallpaperSort::popular;
    harness.model().setQuery(nothing);
    test::ExplorePage page(harness);
    ASSERT_TRUE(page.loaded());

    EXPECT_EQ(page.title(), "Wallpapers") << "text alone takes the general title";
    EXPECT_EQ(page.subtitle(), "0 wallpapers");
    EXPECT_TRUE(page.emptyShown());
    EXPECT_TRUE(harness.accessible("No wallpapers found").has_value());
    EXPECT_TRUE(harness.accessible("Try a different search or clear your filters.").has_value());
    EXPECT_EQ(page.cardIds().size(), 0);
    EXPECT_EQ(page.sortText(), "Most downloaded");

    QSignalSpy queries(&harness.model(), &AppModel::queryChanged);
    // reveal scrolls the button into view before the click, as a user would; a single click must
    // emit exactly one queryChanged and reset the text and the sort together.
    harness.click(page.reveal(page.named("clearFilters")));
    EXPECT_EQ(queries.count(), 1);
    EXPECT_EQ(harness.model().query(), CatalogQuery());
    EXPECT_FALSE(page.emptyShown());
    EXPECT_TRUE(page.categoriesShown());
    EXPECT_EQ(page.title(), "All Wallpapers");
    EXPECT_EQ(page.sortText(), "Latest");
    EXPECT_EQ(page.cardIds().size(), 5);
}

TEST(ExplorePageGuiTest, TheCatalogueCountIsGroupedByTheDefaultLocale) {
    // The current default is kept and restored before any ASSERT, so a failure here cannot leave
    // the German default in place for later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ViewHarness harness({1280, 900});
    // 10000 records give a five-digit count, which the German locale groups with a dot.
    harness.fixture.setCatalog(test::generatedCatalog(10000));
    test::ExplorePage page(harness);
    const bool loaded = page.loaded();
    const QString subtitle = page.subtitle();
    QLocale::setDefault(previous);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(subtitle, "10.000 original wallpapers, ready to explore");
}
