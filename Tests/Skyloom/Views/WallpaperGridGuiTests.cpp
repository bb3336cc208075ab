// The card grid as a page: over 10,000 wallpapers only the cards near the visible rows
// live, also at the end; the columns follow the width; the posters of the first 48 are
// asked for once per identity of the list, not again for a change between its ends.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQmlProperty>
#include <QSignalSpy>

#include <functional>

#include "Skyloom/Views/Controls/PosterPrefetch.hpp"
#include "Skyloom/Views/Lists/ModelLists.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// The grid fills the window with 42 pixels of side padding and a header 40 high, and it takes the
// results as items, so the window's width decides the columns.
constexpr const char* wallpaperGridView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        WallpaperGrid {
            objectName: "grid"
            anchors.fill: parent
            sidePadding: 42
            items: Lists.results
            header: Item { height: 40; width: 10 }
        }
    })";

// Keys run from 1 to count. The last argument equals the key, and the third cycles 2, 3, 4, 5, 1
// (key % 5 + 1).
std::vector<Json> generated(int count) {
    std::vector<Json> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int key = 1; key <= count; ++key)
        records.push_back(test::wallpaperRecord(key, "Wallpaper " + std::to_string(key), 1 + key % 5,
                                                "2024-01-01", key));
    return records;
}

// The cards under `item`; `shownOnly`: those shown (not those kept for reuse).
int liveCards(QQuickItem* item, bool shownOnly = false) {
    // With shownOnly, an invisible item hides its whole subtree from the count. Without it, every
    // item named wallpaperCard counts.
    if (shownOnly && !item->isVisible()) return 0;
    int count = item->objectName() == "wallpaperCard" ? 1 : 0;
    for (QQuickItem* child : item->childItems()) count += liveCards(child, shownOnly);
    return count;
}

// The grid's delegates are rows, so the index counts rows of cards, not wallpapers. A row the grid
// has not built returns null.
QQuickItem* rowAt(QQuickItem* grid, int row) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

// The ids the cards of a row show, leading first.
QStringList idsInRow(QQuickItem* grid, int row) {
    QList<QQuickItem*> cards;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == "wallpaperCard") cards << item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    if (QQuickItem* item = rowAt(grid, row)) collect(item);
    // Sorting by x inside the row puts the leading card first.
    std::ranges::sort(cards, {}, [](QQuickItem* card) { return card->x(); });
    QStringList ids;
    for (QQuickItem* card : cards) ids << card->property("wallpaperId").toString();
    return ids;
}

}  // namespace

TEST(WallpaperGridGuiTest, TenThousandWallpapersLiveOnlyNearTheVisibleRowsAlsoAtTheEnd) {
    ViewHarness harness({1600, 900});
    harness.fixture.setCatalog(generated(10'000));
    ASSERT_NE(harness.loadText(wallpaperGridView), nullptr);
    QQuickItem* grid = harness.item("grid");
    ASSERT_EQ(harness.context().lists().results()->rowCount(), 10'000);
    // 10,000 wallpapers at a width of 1600 make 4 columns and 10,000 / 4 = 2,500 rows.
    EXPECT_EQ(grid->property("columns").toInt(), 4);
    EXPECT_EQ(grid->property("count").toInt(), 2'500);

    // Rows 20 apart, cards of a quarter of the width inside the padding, 24 apart.
    const double columnWidth = grid->property("columnWidth").toDouble();
    // (1600 − 2 × 42 − 3 × 24) / 4 = 361. A 16:9 row is then about 203 high; 900 / 223 rounds up
    // to 5, plus one gives visibleRows = 6.
    EXPECT_DOUBLE_EQ(columnWidth, (1600 - 84 - 3 * 24) / 4.0);
    const double rowHeight = columnWidth * 9 / 16;
    const int visibleRows = static_cast<int>(std::ceil(900 / (rowHeight + 20))) + 1;
    QQuickItem* contentItem = grid->property("contentItem").value<QQuickItem*>();
    const int atTop = liveCards(contentItem);
    // At the top, live cards must number between 4 × 5 = 20 and 4 × 10 = 40.
    EXPECT_GE(atTop, 4 * (visibleRows - 1));
    EXPECT_LE(atTop, 4 * (visibleRows + 4)) << "the rows near the view and no more";

    // After one turn the last row, index 2,499, has been built. The cap widens to 4 × 14 = 56
    // cards.
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    test::runOneTurn();
    QQuickItem* last = rowAt(grid, 2'499);
    ASSERT_NE(last, nullptr);
    EXPECT_LE(liveCards(contentItem), 4 * (visibleRows + 8)) << "a pool of reusable rows at most beside them";
    QList<QQuickItem*> cards;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == "wallpaperCard") cards << item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(last);
    // 10,000 is a multiple of 4, so the last row is full. Its trailing card shows result 9,999,
    // its leading card starts at the 42 padding, and neighbours sit one column plus 24 apart.
    ASSERT_EQ(cards.size(), 4);
    std::ranges::sort(cards, {}, [](QQuickItem* card) { return card->x(); });
    const WallpaperListModel& results = *harness.context().lists().results();
    EXPECT_EQ(cards.back()->property("wallpaperId").toString(),
              QString::fromStdString(results.wallpaperAt(9'999).id()));
    EXPECT_DOUBLE_EQ(cards[1]->mapToScene({0, 0}).x() - cards[0]->mapToScene({0, 0}).x(), columnWidth + 24);
    EXPECT_DOUBLE_EQ(cards[0]->mapToScene({0, 0}).x(), 42);

    auto* prefetch = grid->findChild<PosterPrefetch*>();
    ASSERT_NE(prefetch, nullptr);
    EXPECT_EQ(prefetch->result().toInt(), 48) << "the posters of the first 48 only";
    // The identity joins the count with the ids of the first and last results.
    EXPECT_EQ(prefetch->identity(), QString("10000-%1-%2")
                                        .arg(QString::fromStdString(results.wallpaperAt(0).id()),
                                             QString::fromStdString(results.wallpaperAt(9'999).id())));
}

TEST(WallpaperGridGuiTest, ColumnsFollowTheWidthAndTheLastRowStartsAtTheLeadingEdge) {
    ViewHarness harness({1600, 900});
    harness.fixture.setCatalog(generated(5));
    ASSERT_NE(harness.loadText(wallpaperGridView), nullptr);
    QQuickItem* grid = harness.item("grid");
    // With zero padding, each width maps straight to a column count. The loop clears anchors.fill
    // so that setWidth decides the width.
    grid->setProperty("sidePadding", 0);
    struct Case {
        double width;
        int columns, rows;
    };
    // Five cards fill 5, 3, 2 and 2 rows at 1, 2, 3 and 4 columns. The pairs 743/744 and 1128 mark
    // where the count changes.
    for (const Case& c : {Case{743, 1, 5}, Case{744, 2, 3}, Case{1128, 3, 2}, Case{1600, 4, 2}}) {
        grid->setProperty("anchors.fill", QVariant());
        QQmlProperty::write(grid, "anchors.fill", QVariant::fromValue<QObject*>(nullptr));
        grid->setWidth(c.width);
        test::runOneTurn();
        EXPECT_EQ(grid->property("columns").toInt(), c.columns) << c.width;
        EXPECT_EQ(grid->property("count").toInt(), c.rows) << c.width;
    }
    // The cards of the rows the grid holds now (a row the view let go may linger, culled,
    // until its model lets go of it too).
    int shown = 0;
    for (int row = 0; row < grid->property("count").toInt(); ++row)
        if (QQuickItem* item = rowAt(grid, row)) shown += liveCards(item, true);
    EXPECT_EQ(shown, 5);
}

TEST(WallpaperGridGuiTest, PostersAreAskedForOncePerIdentityOfTheList) {
    ViewHarness harness({1600, 900});
    harness.fixture.setCatalog(generated(100));
    ASSERT_NE(harness.loadText(wallpaperGridView), nullptr);
    auto* prefetch = harness.item("grid")->findChild<PosterPrefetch*>();
    ASSERT_NE(prefetch, nullptr);
    // The spy starts after the run made at load, so it counts only later runs.
    QSignalSpy runs(prefetch, &ViewTask::resultChanged);
    EXPECT_EQ(prefetch->result().toInt(), 48);
    const QString first = prefetch->identity();
    EXPECT_TRUE(first.startsWith("100-"));

    // Saving wallpaper 50 leaves the count and both end ids unchanged, so no run follows.
    harness.model().toggleFavorite(*harness.model().wallpaper("50"));
    test::runOneTurn();
    EXPECT_EQ(runs.count(), 0) << "a change between the ends starts none";

    // Popular order changes the ends of the list. The test waits for one run and then checks that
    // no second run follows.
    CatalogQuery query = harness.model().query();
    query.sort = WallpaperSort::popular;
    harness.model().setQuery(query);
    ASSERT_TRUE(test::runUntil([&] { return runs.count() == 1; }));
    EXPECT_NE(prefetch->identity(), first);
    EXPECT_EQ(runs.count(), 1) << "one run for the whole reorder";
    QQuickItem* grid = harness.item("grid");
    // Popular puts key 100 first and descends, four to a row.
    EXPECT_EQ(idsInRow(grid, 0), (QStringList{"100", "99", "98", "97"})) << "every card at its new place";
    EXPECT_EQ(idsInRow(grid, 1), (QStringList{"96", "95", "94", "93"}));

    // The empty list gives an identity of count 0 with two empty ids, and a result of 0.
    query.category = 9'999;  // no wallpaper
    harness.model().setQuery(query);
    ASSERT_TRUE(test::runUntil([&] { return runs.count() == 2; }));
    EXPECT_EQ(prefetch->identity(), "0--");
    EXPECT_EQ(prefetch->result().toInt(), 0);
}

TEST(WallpaperGridGuiTest, EveryRowReadsItsOwnRecordWhileTheListAnnouncesAReorder) {
    ViewHarness harness({1600, 900});
    harness.fixture.setCatalog(generated(40));
    // The results are taken from context() without loading any view, so the checks run against the
    // model alone.
    harness.context();
    WallpaperListModel& results = *harness.context().lists().results();
    int checks = 0;
    // For each row, a valid KeyRole must equal its IdRole, checked inside every move, insert and
    // remove signal.
    const auto check = [&] {
        for (int row = 0; row < results.rowCount(); ++row) {
            const QModelIndex index = results.index(row);
            const QVariant key = results.data(index, WallpaperListModel::KeyRole);
            if (key.isValid()) EXPECT_EQ(key.toString(), results.data(index, WallpaperListModel::IdRole).toString()) << row;
        }
        ++checks;
    };
    QObject::connect(&results, &QAbstractItemModel::rowsMoved, check);
    QObject::connect(&results, &QAbstractItemModel::rowsInserted, check);
    QObject::connect(&results, &QAbstractItemModel::rowsRemoved, check);

    // Three query changes run here: popular, then category 2, then latest with no category. More
    // than three checks means at least four signals fired across them.
    CatalogQuery query = harness.model().query();
    query.sort = WallpaperSort::popular;
    harness.model().setQuery(query);
    query.category = 2;
    harness.model().setQuery(query);
    query.category.reset();
    query.sort = WallpaperSort::latest;
    harness.model().setQuery(query);
    EXPECT_GT(checks, 3);
}
