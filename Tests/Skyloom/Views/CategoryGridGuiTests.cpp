// The category grid in a window: a tile writes a fresh query, then its category (two
// changes), and shows the Explore page, keeping it when it is shown already; a tile shows
// the poster of its wallpaper, else the resources' file named after the key; the columns
// follow the width with every tile at 16:9.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "Skyloom/Views/Controls/CategoryPoster.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// Loads a CategoryGrid inside a background Rectangle into a harness window over a two-wallpaper
// catalogue with three categories, and finds each tile by its accessible name, "Browse
// <category>". The tests check a click against the model's query and page and the signals the
// click sends. They check each tile's CategoryPoster URL against the resources' Posters folder,
// and the tiles' sizes and spacing as the grid's width changes. Each test writes the catalogue and
// the categories before it loads the view.
constexpr const char* gridView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        CategoryGrid { objectName: "categories"; x: 40; y: 20; width: 1520 }
    })";

void useCategories(ViewHarness& harness) {
    // Only wallpapers 1 and 2 exist, so Space (key 77) and Ocean (key 88) have no wallpaper behind
    // them. Posters holds files for keys 1 and 77 only, and their bytes are never decoded.
    harness.fixture.setCatalog({test::wallpaperRecord(1, "Aurora", 1), test::wallpaperRecord(2, "Nebula", 2)});
    harness.fixture.resources.write("categories.json", R"({"categories":[
        {"id":1,"category_name":"Nature","wallpaper_key":1},
        {"id":2,"category_name":"Space","wallpaper_key":77},
        {"id":3,"category_name":"Ocean","wallpaper_key":88}]})");
    harness.fixture.resources.write("Posters/1.jpg", "not decoded here");
    harness.fixture.resources.write("Posters/77.webp", "not decoded here");
}

QQuickItem* tile(ViewHarness& harness, const QString& name) {
    // The tile is found through the accessibility tree by "Browse " followed by the category name,
    // and a missing node fails the test here.
    const auto node = harness.accessible("Browse " + name);
    EXPECT_TRUE(node.has_value()) << name.toStdString();
    return node ? qobject_cast<QQuickItem*>(node->object) : nullptr;
}

}  // namespace

TEST(CategoryGridGuiTest, ATileClickedOnExploreKeepsThePageAndLeavesOnlyItsCategory) {
    ViewHarness harness({1600, 900});
    useCategories(harness);
    ASSERT_NE(harness.loadText(gridView), nullptr);
    // The earlier query sets text, category, resolution and sort, which shows that a click drops
    // everything but the category.
    harness.model().setPage(Page::explore);
    CatalogQuery earlier;
    earlier.text = "sea";
    earlier.category = 2;
    earlier.resolution = ResolutionFilter::hd;
    earlier.sort = WallpaperSort::popular;
    harness.model().setQuery(earlier);

    QSignalSpy queries(&harness.model(), &AppModel::queryChanged);
    QSignalSpy pages(&harness.model(), &AppModel::pageChanged);
    harness.click(tile(harness, "Nature"));
    CatalogQuery expected;
    expected.category = 1;
    EXPECT_EQ(harness.model().query(), expected);
    EXPECT_EQ(queries.count(), 2) << "a fresh query, then its category";
    EXPECT_EQ(harness.model().page(), Page::explore);
    EXPECT_EQ(pages.count(), 0);

    // From Home, the click must also move the model to Explore.
    harness.model().setPage(Page::home);
    harness.click(tile(harness, "Space"));
    expected.category = 2;
    EXPECT_EQ(harness.model().query(), expected);
    EXPECT_EQ(harness.model().page(), Page::explore);
}

TEST(CategoryGridGuiTest, ATileShowsItsWallpapersPosterElseTheFileNamedAfterItsKey) {
    ViewHarness harness({1600, 900});
    useCategories(harness);
    ASSERT_NE(harness.loadText(gridView), nullptr);
    const auto urlOf = [&](const QString& name) {
        QQuickItem* item = tile(harness, name);
        auto* poster = item ? item->findChild<CategoryPoster*>() : nullptr;
        EXPECT_NE(poster, nullptr);
        return poster ? poster->url() : QUrl();
    };
    const QString posters = QString::fromStdString((harness.fixture.resources.path() / "Posters").string());
    // Nature's wallpaper 1 exists, so its URL is the model's poster for that wallpaper, here
    // Posters/1.jpg.
    EXPECT_EQ(urlOf("Nature"), harness.model().posterURL(*harness.model().wallpaper("1")));
    EXPECT_EQ(urlOf("Nature"), QUrl::fromLocalFile(posters + "/1.jpg"));
    EXPECT_EQ(urlOf("Space"), QUrl::fromLocalFile(posters + "/77.webp")) << "no wallpaper 77: the resources' file";
    // 88.webp is never written, so the URL comes from the key alone, whether or not the file
    // exists.
    EXPECT_EQ(urlOf("Ocean"), QUrl::fromLocalFile(posters + "/88.webp")) << "missing too: the placeholder shows";
}

TEST(CategoryGridGuiTest, ColumnsFollowTheWidthAndEveryTileKeeps16To9) {
    ViewHarness harness({1600, 900});
    useCategories(harness);
    ASSERT_NE(harness.loadText(gridView), nullptr);
    QQuickItem* grid = harness.item("categories");
    struct Case {
        double width;
        int columns;
        double tileWidth;
    };
    // Columns fit 360-wide slots 24 apart: 1520 gives 4 tiles of (1520-72)/4 = 362, 1200 gives 3
    // of (1200-48)/3 = 384, and 744 gives 2 of (744-24)/2 = 360.
    for (const Case& c : {Case{1520, 4, 362}, Case{1200, 3, 384}, Case{744, 2, 360}, Case{300, 1, 300}}) {
        grid->setWidth(c.width);
        // The layout is read after one event-loop turn, once the new width has been applied.
        test::runOneTurn();
        EXPECT_EQ(grid->property("columns").toInt(), c.columns) << c.width;
        QQuickItem* nature = tile(harness, "Nature");
        QQuickItem* space = tile(harness, "Space");
        ASSERT_TRUE(nature && space);
        EXPECT_DOUBLE_EQ(nature->width(), c.tileWidth) << c.width;
        EXPECT_DOUBLE_EQ(nature->height(), c.tileWidth * 9 / 16) << c.width;
        // Space is the second tile: it sits one tile width plus 24 to the right of Nature, or,
        // with a single column, one tile height plus 24 below it.
        if (c.columns > 1) EXPECT_DOUBLE_EQ(space->x() - nature->x(), c.tileWidth + 24) << c.width;
        else EXPECT_DOUBLE_EQ(space->y() - nature->y(), nature->height() + 24) << c.width;
    }
}
