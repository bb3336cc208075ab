// The search panel in a window, driven by keys without a click into the field first:
// typing writes the model's search text at every key and shows the matching cards, back to
// empty the suggestions return; Return opens the first result or, without one, does
// nothing; the suggestions search for a category or show Explore filtered to monochrome;
// the backdrop closes the panel, the bar does not; the panel and the results keep their
// places in wide and narrow windows.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>

#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

void useSearchCatalog(ViewHarness& harness) {
    harness.fixture.setCatalog({test::wallpaperRecord(1, "Misty Forest", 1, "2024-01-03", 50),
                                test::wallpaperRecord(2, "Ocean Waves", 2, "2024-01-02", 40),
                                test::wallpaperRecord(3, "Forest Rain", 1, "2024-01-01", 90),
                                test::wallpaperRecord(4, "Night Sky", 3, "2024-01-04", 10)});
    harness.fixture.resources.write("categories.json", R"({"categories":[
        {"id":1,"category_name":"Nature","wallpaper_key":1},
        {"id":2,"category_name":"Ocean","wallpaper_key":2},
        {"id":3,"category_name":"Space","wallpaper_key":4},
        {"id":4,"category_name":"Abstract Art","wallpaper_key":4},
        {"id":5,"category_name":"City Lights","wallpaper_key":4},
        {"id":6,"category_name":"Mountains","wallpaper_key":4},
        {"id":7,"category_name":"Minimal","wallpaper_key":4}]})");
}

QQuickItem* showPanel(ViewHarness& harness) {
    harness.model().setSearchVisible(true);
    QQuickItem* root = harness.load("Shell/SearchOverlay.qml");
    // The field focuses itself a turn after it is shown.
    if (root) EXPECT_TRUE(test::runUntil([&] { return harness.item("searchField")->hasActiveFocus(); }));
    return root;
}

// Types each character as a key press; the model's search text after each.
QStringList type(ViewHarness& harness, const QString& text) {
    QStringList seen;
    for (const QChar character : text) {
        QTest::keyClick(&harness.window(), character.toLatin1());
        test::runOneTurn();
        seen << QString::fromStdString(harness.model().searchText());
    }
    return seen;
}

// The ids of the cards the results grid shows, in reading order.
QStringList shownCards(ViewHarness& harness) {
    QList<QQuickItem*> cards;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->objectName() == "wallpaperCard") cards << item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    if (QQuickItem* grid = harness.item("searchResults")) collect(grid);
    std::ranges::sort(cards, {}, [](QQuickItem* card) {
        const QPointF place = card->mapToScene({0, 0});
        return std::pair(place.y(), place.x());
    });
    QStringList ids;
    for (QQuickItem* card : cards) ids << card->property("wallpaperId").toString();
    return ids;
}

// Whether the suggestion chips are there (items a change took away are deleted first).
bool suggestionsShown(ViewHarness& harness) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return harness.item("searchSuggestions") != nullptr;
}

QQuickItem* itemNamed(ViewHarness& harness, const QString& name) {
    const auto node = harness.accessible(name);
    return node ? qobject_cast<QQuickItem*>(node->object) : nullptr;
}

}  // namespace

TEST(SearchOverlayGuiTest, TypingSearchesAtEveryKeyAndBackToEmptyTheSuggestionsReturn) {
    ViewHarness harness({1280, 800});
    useSearchCatalog(harness);
    ASSERT_NE(showPanel(harness), nullptr);
    EXPECT_TRUE(suggestionsShown(harness));
    EXPECT_FALSE(harness.accessible("Clear search").has_value());
    EXPECT_EQ(harness.item("searchResults"), nullptr) << "no results area while the text is empty";

    EXPECT_EQ(type(harness, "forest"), (QStringList{"f", "fo", "for", "fore", "fores", "forest"}));
    ASSERT_TRUE(test::runUntil([&] { return shownCards(harness).size() == 2; }));
    EXPECT_EQ(shownCards(harness).size(), 2);
    EXPECT_TRUE(shownCards(harness).contains("1") && shownCards(harness).contains("3"));
    EXPECT_EQ(harness.model().searchResults().size(), 2u);
    EXPECT_FALSE(suggestionsShown(harness));
    EXPECT_TRUE(harness.accessible("Clear search").has_value());
    EXPECT_EQ(harness.item("emptyTitle"), nullptr) << "no empty state over results";

    for (int key = 0; key < 6; ++key) harness.key(Qt::Key_Backspace);
    EXPECT_EQ(harness.model().searchText(), "");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(suggestionsShown(harness));
    EXPECT_FALSE(harness.accessible("Clear search").has_value());
    EXPECT_EQ(harness.item("searchResults"), nullptr);

    // A text that matches nothing: the empty state above a grid without cards.
    type(harness, "zzq");
    ASSERT_NE(harness.item("emptyTitle"), nullptr);
    EXPECT_EQ(harness.item("emptyTitle")->property("text").toString(), "No matching wallpapers");
    EXPECT_EQ(harness.item("emptySubtitle")->property("text").toString(), "Try a title, mood, or category.");
    EXPECT_TRUE(shownCards(harness).isEmpty());

    // "Clear search" empties the text; the field shows its placeholder again.
    harness.click(itemNamed(harness, "Clear search"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(harness.model().searchText(), "");
    EXPECT_EQ(harness.item("searchField")->property("text").toString(), "");
    EXPECT_TRUE(suggestionsShown(harness));
    EXPECT_FALSE(harness.accessible("Clear search").has_value());
}

TEST(SearchOverlayGuiTest, OpenedWithTextTheNextKeyAppendsAndReturnOpensTheFirstResultOnly) {
    ViewHarness harness({1280, 800});
    useSearchCatalog(harness);
    harness.model().setSearchText("fores");
    ASSERT_NE(showPanel(harness), nullptr);
    EXPECT_EQ(harness.item("searchField")->property("text").toString(), "fores");
    type(harness, "t");
    EXPECT_EQ(harness.model().searchText(), "forest");

    const std::string first = harness.model().searchResults().at(0).id();
    harness.key(Qt::Key_Return);
    ASSERT_TRUE(harness.model().selection().has_value());
    EXPECT_EQ(harness.model().selection()->id(), first);
    EXPECT_FALSE(harness.model().searchVisible());
    EXPECT_EQ(harness.model().searchText(), "forest");

    // No match: the panel stays and nothing changes.
    harness.model().closeDetail();
    ASSERT_TRUE(harness.model().searchVisible()) << "back to the panel it was opened from";
    harness.model().setSearchText("zzq");
    QSignalSpy selections(&harness.model(), &AppModel::selectionChanged);
    QSignalSpy visibility(&harness.model(), &AppModel::searchVisibleChanged);
    harness.key(Qt::Key_Return);
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(visibility.count(), 0);
    EXPECT_TRUE(harness.model().searchVisible());
    EXPECT_EQ(harness.model().searchText(), "zzq");
}

TEST(SearchOverlayGuiTest, SuggestionsSearchACategoryOrShowMonochromeAndOnlyTheBackdropCloses) {
    ViewHarness harness({1280, 800});
    useSearchCatalog(harness);
    ASSERT_NE(showPanel(harness), nullptr);
    QStringList chips;
    for (const auto& node : harness.accessibilityTree())
        if (node.role == QAccessible::Button && node.name != "Clear search") chips << node.name;
    EXPECT_EQ(chips, (QStringList{"Nature", "Ocean", "Space", "Abstract Art", "City Lights", "Mountains",
                                  "Minimal", "Monochrome (B&W)"}));
    // More chips than fit in the panel: the row scrolls sideways inside it.
    QQuickItem* row = harness.item("searchSuggestions");
    EXPECT_EQ(row->width(), 480);
    EXPECT_GT(row->property("contentWidth").toDouble(), 480);
    EXPECT_TRUE(row->clip());

    harness.click(itemNamed(harness, "Ocean"));
    EXPECT_EQ(harness.model().searchText(), "Ocean");
    EXPECT_EQ(harness.item("searchField")->property("text").toString(), "Ocean");
    EXPECT_TRUE(harness.model().searchVisible());
    ASSERT_TRUE(test::runUntil([&] { return !shownCards(harness).isEmpty(); }));
    EXPECT_TRUE(shownCards(harness).contains("2"));

    // A click on the bar (its padding and the field) keeps the panel; the backdrop closes it.
    QQuickItem* bar = harness.item("searchBar");
    harness.click(bar, QPoint(8, 29));
    harness.click(harness.item("searchField"));
    EXPECT_TRUE(harness.model().searchVisible());
    harness.click(harness.item("searchBackdrop"), QPoint(20, 20));
    EXPECT_FALSE(harness.model().searchVisible());

    // Monochrome: a fresh query, then monochrome; the panel closes onto Explore, the text stays.
    harness.model().setSearchVisible(true);
    harness.model().setSearchText("");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CatalogQuery earlier;
    earlier.text = "sea";
    earlier.category = 2;
    earlier.resolution = ResolutionFilter::hd;
    earlier.lockscreen = true;
    earlier.sort = WallpaperSort::popular;
    harness.model().setQuery(earlier);
    harness.model().setPage(Page::home);
    QSignalSpy queries(&harness.model(), &AppModel::queryChanged);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QQuickItem* suggestions = harness.item("searchSuggestions");
    ASSERT_NE(suggestions, nullptr);
    suggestions->setProperty("contentX", suggestions->property("contentWidth").toDouble() - suggestions->width());
    test::runOneTurn();
    harness.click(itemNamed(harness, "Monochrome (B&W)"));
    CatalogQuery expected;
    expected.monochrome = true;
    EXPECT_EQ(harness.model().query(), expected);
    EXPECT_EQ(queries.count(), 2) << "a fresh query, then monochrome";
    EXPECT_FALSE(harness.model().searchVisible());
    EXPECT_EQ(harness.model().page(), Page::explore);
    EXPECT_EQ(harness.model().searchText(), "");
}

TEST(SearchOverlayGuiTest, ThePanelStays480WideAndTheResultsFillTheWindowLess104) {
    ViewHarness harness({1280, 800});
    useSearchCatalog(harness);
    harness.model().setSearchText("forest");
    QQuickItem* root = showPanel(harness);
    ASSERT_NE(root, nullptr);
    for (const QSize size : {QSize(1280, 800), QSize(700, 600)}) {
        harness.window().resize(size);
        root->setSize(size);
        test::runOneTurn();
        const QRectF panel = harness.item("searchPanel")->mapRectToScene(harness.item("searchPanel")->boundingRect());
        EXPECT_EQ(panel.width(), 480) << size.width();
        EXPECT_EQ(panel.top(), 122);
        EXPECT_EQ(panel.center().x(), size.width() / 2.0);
        EXPECT_EQ(harness.item("searchBar")->height(), 58);
        EXPECT_EQ(harness.item("searchField")->height(), 28);
        QQuickItem* results = harness.item("searchResults");
        ASSERT_NE(results, nullptr);
        const QRectF area = results->mapRectToScene(results->boundingRect());
        EXPECT_EQ(area, QRectF(52, 246, size.width() - 104, size.height() - 246 - 35)) << size.width();
    }
}

TEST(SearchOverlayGuiTest, TheSuggestionRowPastThePanelTurnsWithTheWheelAndFollowsTheKeyboard) {
    ViewHarness harness;
    useSearchCatalog(harness);
    harness.textScaling.set(2.0);
    ASSERT_NE(showPanel(harness), nullptr);
    QQuickItem* row = harness.item("searchSuggestions");
    QQuickItem* monochrome = harness.item("monochromeSuggestion");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(monochrome, nullptr);
    const auto shownWhole = [&] {
        const QRectF chip = monochrome->mapRectToItem(row, QRectF(0, 0, monochrome->width(), monochrome->height()));
        return chip.left() >= -0.5 && chip.right() <= row->width() + 0.5;
    };
    ASSERT_GT(row->property("contentWidth").toDouble(), row->width()) << "the chips pass the panel at text factor 2";
    EXPECT_FALSE(shownWhole());

    // A mouse's vertical wheel, turned down over the row, brings the last chip in.
    const QPoint over = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    for (int turn = 0; turn < 40 && !shownWhole(); ++turn) {
        QWheelEvent wheel(over, harness.window().mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&harness.window(), &wheel);
        test::runOneTurn();
    }
    EXPECT_TRUE(shownWhole());
    EXPECT_LE(row->property("contentX").toDouble(),
              row->property("contentWidth").toDouble() - row->width() + 0.5) << "never past the end";

    // Back at the start, a chip the keyboard focuses scrolls into view.
    row->setProperty("contentX", 0);
    EXPECT_FALSE(shownWhole());
    monochrome->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(shownWhole());
}
