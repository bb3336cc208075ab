// The computed rules of cards, grids and rails (columns, widths, the rail's arrow targets
// and resting place, the downloads text, the grid's identity, the new playlist of a card),
// and the grid's rows and row windows over a list that changes, checked by Qt's model tester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>

#include "Skyloom/Views/Controls/CardRules.hpp"
#include "Skyloom/Views/Lists/CardRows.hpp"
#include "Support/App/EventLoop.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;

// Checks the pure layout rules in cardLayout, wallpaperGrid and wallpaperCard against tables of
// inputs and expected results, then drives CardRows and CardSlice from a QStringListModel source.
// CardRows groups the source into rows of a set number of columns and gives each row its first
// index and its count. CardSlice shows a window of the source, from a first index for a count.
// Both run under a fatal QAbstractItemModelTester, so any signal that is out of step with the row
// counts stops the test. The slice checks that follow a move of the source's rows run one
// event-loop turn first.
TEST(WallpaperGridRulesTest, ColumnsFitAt360With24BetweenAndShareTheWidth) {
    struct Case {
        double width;
        int columns;
        double columnWidth;
    };
    // Columns are as many 360-wide slots, 24 apart, as fit, never fewer than one, and the width
    // left after the gaps is shared among them: 1127 gives (1127+24)/384 = 2.99, so 2 columns of
    // (1127-24)/2 = 551.5, and 1552 gives 4 columns of (1552-72)/4 = 370.
    for (const Case& c : {Case{0, 1, 0}, Case{300, 1, 300}, Case{743, 1, 743}, Case{744, 2, 360},
                          Case{1127, 2, 551.5}, Case{1128, 3, 360}, Case{1511, 3, (1511 - 48) / 3.0},
                          Case{1512, 4, 360}, Case{1552, 4, 370}}) {
        EXPECT_EQ(cardLayout::gridColumns(c.width), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(cardLayout::gridColumnWidth(c.width), c.columnWidth) << c.width;
    }
    // A NaN width still gives the one-column floor.
    EXPECT_EQ(cardLayout::gridColumns(std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(WallpaperGridRulesTest, IdentityIsTheCountAndTheKeysAtBothEnds) {
    // With no items both keys print as empty, so the result is "0--" rather than zeros.
    EXPECT_EQ(wallpaperGrid::identity(0, 0, 0), "0--");
    EXPECT_EQ(wallpaperGrid::identity(1, 42, 42), "1-42-42");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the key has to reach
    // the text without passing through a double.
    EXPECT_EQ(wallpaperGrid::identity(3, 7, 9007199254740993), "3-7-9007199254740993");
}

TEST(WallpaperRowRulesTest, CardWidthFollowsThePageAndNeverFallsBelow270) {
    // Three cards fill the page less 48 of margin on each side and two gaps of 24, and the width
    // never goes below 270: 1200 gives (1200-96-48)/3 = 352, and 954 gives exactly 270.
    for (const auto& [page, card] : {std::pair{1200.0, 352.0}, {1440.0, 432.0}, {954.0, 270.0}, {600.0, 270.0},
                                     {1600.0, 1456.0 / 3}})
        EXPECT_DOUBLE_EQ(cardLayout::railCardWidth(page), card) << page;
}

TEST(WallpaperRowRulesTest, ArrowsMoveThreeCardsWithinTheRail) {
    struct Case {
        int count, index, last, previous, next;
    };
    // The last start is count-3 and never below 0, and the previous target is index-3, also never
    // below 0. The next target is index+3 capped at the last card, so on 10 cards it goes from 6
    // to 9, past the last start of 7, and an empty rail gives 0.
    for (const Case& c : {Case{10, 0, 7, 0, 3}, Case{10, 3, 7, 0, 6}, Case{10, 6, 7, 3, 9}, Case{10, 9, 7, 6, 9},
                          Case{5, 0, 2, 0, 3}, Case{5, 3, 2, 0, 4}, Case{3, 0, 0, 0, 2}, Case{0, 0, 0, 0, 0},
                          Case{8, 6, 5, 3, 7}}) {
        EXPECT_EQ(cardLayout::railLastStart(c.count), c.last) << c.count;
        EXPECT_EQ(cardLayout::railPreviousTarget(c.index), c.previous) << c.count << " " << c.index;
        EXPECT_EQ(cardLayout::railNextTarget(c.index, c.count), c.next) << c.count << " " << c.index;
    }
}

TEST(WallpaperRowRulesTest, ARailRestsWithACardAtItsLeadingEdgeAsFarAsTheContentAllows) {
    // Cards 100 wide, 24 apart, 48 of margin, in a view 400 wide: 8 cards are 968 wide.
    const auto offset = [](int index, int count) { return cardLayout::railOffset(index, count, 100, 24, 48, 400); };
    // The offset is the leading card's start, index×124, less the 48 of margin, held between -48
    // and the content's end plus the margin less the view: 968+48-400 = 616, so index 7 (820)
    // stops at 616.
    EXPECT_DOUBLE_EQ(offset(0, 8), -48);
    EXPECT_DOUBLE_EQ(offset(3, 8), 3 * 124 - 48);
    EXPECT_DOUBLE_EQ(offset(7, 8), 968 + 48 - 400) << "the last cards stop where the content ends";
    // With 2 cards the upper bound, 224+48-400 = -128, is below -48, and the lower bound wins.
    EXPECT_DOUBLE_EQ(offset(2, 2), -48) << "a short rail does not scroll";
    EXPECT_DOUBLE_EQ(offset(0, 0), -48);

    // The leading index rounds offset/stride to the nearest card within the rail: 61/124 ≈ 0.49
    // gives 0, 63/124 ≈ 0.51 gives 1, 5000 is held at the last card (7), and an empty rail gives
    // 0.
    EXPECT_EQ(cardLayout::railLeadingIndex(0, 124, 8), 0);
    EXPECT_EQ(cardLayout::railLeadingIndex(61, 124, 8), 0);
    EXPECT_EQ(cardLayout::railLeadingIndex(63, 124, 8), 1);
    EXPECT_EQ(cardLayout::railLeadingIndex(5000, 124, 8), 7);
    EXPECT_EQ(cardLayout::railLeadingIndex(-30, 124, 8), 0);
    EXPECT_EQ(cardLayout::railLeadingIndex(100, 124, 0), 0);
}

TEST(WallpaperCardRulesTest, DownloadsShowInThousandsFrom1000) {
    // Below 1000 a count prints whole. From 1000 up it prints as thousands with one decimal and
    // never steps up to millions, so 1,250,000 reads 1250.0k.
    for (const auto& [count, text] : {std::pair<std::int64_t, const char*>{0, "0"}, {999, "999"}, {1000, "1.0k"},
                                      {1234, "1.2k"}, {25600, "25.6k"}, {1'250'000, "1250.0k"}})
        EXPECT_EQ(wallpaperCard::downloadsText(count), text) << count;
    // The accessible name joins the title, the collection and the resolution, each pair separated
    // by a comma and a space.
    EXPECT_EQ(wallpaperCard::accessibleName("Aurora", "Collection", "3840×2160"), "Aurora, Collection, 3840×2160");
}

TEST(WallpaperCardRulesTest, ANewPlaylistHoldsOnlyTheWallpaperUnderAFreshId) {
    const WallpaperPlaylist first = wallpaperCard::newPlaylist("42");
    // The second playlist, made for the same wallpaper, shows that every call draws a new id.
    const WallpaperPlaylist second = wallpaperCard::newPlaylist("42");
    EXPECT_EQ(uuid::canonical(first.id), first.id) << "an upper-case UUID";
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(first.wallpaperIDs, std::vector<std::string>{"42"});
    EXPECT_EQ(first.interval, 300);
    EXPECT_FALSE(first.shuffle);
}

namespace {

// Reads each row's display text through the slice itself, so the tests see what the window exposes
// and not what the source holds.
std::vector<QString> sliceTexts(const CardSlice& slice) {
    std::vector<QString> texts;
    for (int row = 0; row < slice.rowCount(); ++row) texts.push_back(slice.data(slice.index(row), Qt::DisplayRole).toString());
    return texts;
}

// Builds "a", "b", … of the given length, so that each source row can be told by its letter.
QStringList letters(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QString(QChar('a' + i));
    return list;
}

}  // namespace

TEST(WallpaperGridRowsTest, RowsGrowAndShrinkAtTheEndAndFollowTheColumns) {
    QStringListModel source(letters(7));
    CardRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The columns are set before the source, so the first build already uses 3: 7 items give rows
    // starting at 0, 3 and 6, and the last row holds one item.
    rows.setColumns(3);
    rows.setSource(&source);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.data(rows.index(2), CardRows::FirstRole).toInt(), 6);
    EXPECT_EQ(rows.data(rows.index(2), CardRows::CountRole).toInt(), 1);

    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    // With 10 items, the third row fills from 1 to 3 and a fourth row is added, and the filled row
    // is announced by dataChanged.
    source.insertRows(0, 3);  // 10 items: a fourth row
    EXPECT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(rows.data(rows.index(2), CardRows::CountRole).toInt(), 3);
    EXPECT_EQ(rows.data(rows.index(3), CardRows::CountRole).toInt(), 1);
    ASSERT_GE(changed.count(), 1) << "the row that filled up";

    // Removing 8 leaves 2 items: the trailing rows go, and the first row keeps a count of 2.
    source.removeRows(0, 8);  // 2 items
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.data(rows.index(0), CardRows::CountRole).toInt(), 2);

    // setStringList resets the source, and the rows still follow without a reset of their own: 9
    // items in 2 columns make 5 rows, the last starting at 8.
    source.setStringList(letters(9));
    rows.setColumns(2);
    EXPECT_EQ(rows.rowCount(), 5);
    EXPECT_EQ(rows.data(rows.index(4), CardRows::FirstRole).toInt(), 8);
    // A zero column count is held at 1, which gives one row per item.
    rows.setColumns(0);
    EXPECT_EQ(rows.columns(), 1);
    EXPECT_EQ(rows.rowCount(), 9);
    source.setStringList({});
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(reset.count(), 0) << "the view keeps its rows";
}

TEST(WallpaperGridRowsTest, ARowWindowFollowsItsSourceWithoutAReset) {
    QStringListModel source(letters(7));
    CardSlice slice;
    QAbstractItemModelTester tester(&slice, QAbstractItemModelTester::FailureReportingMode::Fatal);
    slice.setSource(&source);
    // First and count together place the window over items 3 to 5.
    slice.setFirst(3);
    slice.setCount(3);
    EXPECT_EQ(sliceTexts(slice), (std::vector<QString>{"d", "e", "f"}));

    QSignalSpy reset(&slice, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&slice, &QAbstractItemModel::dataChanged);
    // An edit at source row 4 is announced at window row 1, its place inside the window.
    source.setData(source.index(4), "E");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 1);
    source.setData(source.index(0), "A");
    EXPECT_EQ(changed.count(), 1) << "a change outside the window is not announced";

    source.removeRows(0, 2);  // c d E f g: the window holds f g once the change is over
    // The window is checked after one event-loop turn, by which time it has caught up with the
    // removal.
    test::runOneTurn();
    EXPECT_EQ(sliceTexts(slice), (std::vector<QString>{"f", "g"}));
    // Four empty rows go in at the front, so items 3 to 5 are now "", c and d.
    source.insertRows(0, 4);
    test::runOneTurn();
    EXPECT_EQ(sliceTexts(slice), (std::vector<QString>{"", "c", "d"}));
    // Past the end, the row is leaving the grid: its cards stay for its reuse.
    QSignalSpy removed(&slice, &QAbstractItemModel::rowsRemoved);
    slice.setFirst(100);
    EXPECT_EQ(removed.count(), 0);
    // Back at 4, the window shows c, d and E from the same three rows.
    slice.setFirst(4);
    EXPECT_EQ(sliceTexts(slice), (std::vector<QString>{"c", "d", "E"}));

    // A pooled row follows nothing, then catches up once reused.
    slice.setActive(false);
    // Counted before the inactive changes, so that any announcement made while the slice is pooled
    // would show.
    const auto announced = changed.count();
    source.setData(source.index(5), "D");
    // All 9 items go, yet the inactive slice keeps reporting its 3 rows.
    source.removeRows(0, 9);
    test::runOneTurn();
    EXPECT_EQ(changed.count(), announced);
    EXPECT_EQ(slice.rowCount(), 3);
    // The new source holds only a to f, so on reactivation at first 4 the window holds e and f,
    // two rows, still without a reset.
    source.setStringList(letters(6));
    slice.setActive(true);
    EXPECT_EQ(sliceTexts(slice), (std::vector<QString>{"e", "f"}));
    EXPECT_EQ(reset.count(), 0);
}
