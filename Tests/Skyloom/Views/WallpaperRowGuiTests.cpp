// A home rail in a 1600-wide window: the arrows step three cards and are disabled at the
// ends, named after the rail; the rail comes to rest with a card at its leading edge;
// rank numbers let clicks through to their card; the heading is a button only with an
// action.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "Skyloom/Views/Controls/CardRules.hpp"
#include "Skyloom/Views/Lists/ModelLists.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// Two rails over the same Lists.results. "rail" is ranked and has a heading action; "plainRail"
// has neither, so the tests can compare ranks and headings between the two. pageWidth matches the
// 1600-wide window.
constexpr const char* railView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.background
        property int headings: 0
        WallpaperRow {
            objectName: "rail"
            y: 20
            pageWidth: 1600
            title: "Popular"
            subtitle: "Most downloaded this week"
            items: Lists.results
            ranked: true
            headingAction: function() { parent.headings += 1 }
        }
        WallpaperRow {
            objectName: "plainRail"
            y: 420
            pageWidth: 1600
            title: "Fresh"
            items: Lists.results
        }
    })";

// Keys run from 1 to count, each with its own title and a day string that grows with the key, and
// the result replaces the fixture's catalogue.
void useRailOf(ViewHarness& harness, int count) {
    std::vector<Json> records;
    for (int key = 1; key <= count; ++key)
        records.push_back(test::wallpaperRecord(key, "Rail " + std::to_string(key), 1, "2024-01-" + std::to_string(10 + key)));
    harness.fixture.setCatalog(records);
}

// Calls the list view's QML itemAtIndex through the meta-object system; it returns null when no
// delegate exists at that index.
QQuickItem* card(QQuickItem* cards, int index) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(cards, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

// Clicks an arrow and lets its scroll end.
void press(ViewHarness& harness, QQuickItem* arrow, QQuickItem* rail) {
    // Waits for the rail's scrolling flag to clear so positions are measured at rest, not
    // mid-animation.
    harness.click(arrow);
    EXPECT_TRUE(test::runUntil([&] { return !rail->property("scrolling").toBool(); }));
}

}  // namespace

TEST(WallpaperRowGuiTest, OnAnEightCardRailNextReachesTheEndInTwoClicksAndPreviousStepsBackByThree) {
    ViewHarness harness({1600, 800});
    useRailOf(harness, 8);
    ASSERT_NE(harness.loadText(railView), nullptr);
    QQuickItem* rail = harness.item("rail");
    QQuickItem* cards = rail->findChild<QQuickItem*>("railCards");
    QQuickItem* previous = rail->findChild<QQuickItem*>("previousArrow");
    QQuickItem* next = rail->findChild<QQuickItem*>("nextArrow");
    const WallpaperListModel& items = *harness.context().lists().results();
    const auto idAt = [&](int index) { return QString::fromStdString(items.wallpaperAt(index).id()); };
    // The three visible cards share 1600 minus two 48-pixel paddings and two 24-pixel gaps: (1600
    // − 144) / 3 ≈ 485.33.
    const double cardWidth = (1600.0 - 144) / 3;
    EXPECT_DOUBLE_EQ(rail->property("cardWidth").toDouble(), cardWidth);
    EXPECT_DOUBLE_EQ(card(cards, 0)->mapToScene({0, 0}).x(), 48) << "the first card at the leading padding";

    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // Each Next press moves three cards: the index goes from 0 to 3, and then to 6.
    press(harness, next, rail);
    EXPECT_EQ(rail->property("visibleID").toString(), idAt(3));
    EXPECT_NEAR(card(cards, 3)->mapToScene({0, 0}).x(), 48, 1) << "card 4 at the leading edge";
    EXPECT_TRUE(next->isEnabled());
    press(harness, next, rail);
    EXPECT_EQ(rail->property("visibleID").toString(), idAt(6));
    // With eight cards, a further step is not possible, so Next is disabled even though visibleID
    // reports card 6.
    EXPECT_FALSE(next->isEnabled()) << "at the end after two clicks";
    // The scroll is clamped so that card 7's right edge sits at 1600 − 48 = 1552 and not past it.
    EXPECT_NEAR(card(cards, 7)->mapToScene({0, 0}).x() + cardWidth, 1600 - 48, 1) << "as far as the content goes";

    press(harness, previous, rail);
    EXPECT_EQ(rail->property("visibleID").toString(), idAt(3));
    press(harness, previous, rail);
    EXPECT_EQ(rail->property("visibleID").toString(), idAt(0));
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_NEAR(card(cards, 0)->mapToScene({0, 0}).x(), 48, 1);

    // The arrows' accessible names join "Previous" or "Next" with the rail's title.
    EXPECT_TRUE(harness.accessible("Previous Popular").has_value());
    EXPECT_TRUE(harness.accessible("Next Popular").has_value());
}

TEST(WallpaperRowGuiTest, RankNumbersLetClicksThroughAndOnlyAHeadingWithAnActionIsAButton) {
    ViewHarness harness({1600, 800});
    useRailOf(harness, 3);
    QQuickItem* root = harness.loadText(railView);
    ASSERT_NE(root, nullptr);
    QQuickItem* rail = harness.item("rail");
    QQuickItem* cards = rail->findChild<QQuickItem*>("railCards");
    // Three cards fill a 1600-wide page exactly, so neither arrow is enabled.
    EXPECT_FALSE(rail->findChild<QQuickItem*>("nextArrow")->isEnabled()) << "three cards or fewer never move";
    EXPECT_FALSE(rail->findChild<QQuickItem*>("previousArrow")->isEnabled());

    QQuickItem* first = card(cards, 0);
    QQuickItem* rank = first->findChild<QQuickItem*>("rankLabel");
    ASSERT_NE(rank, nullptr);
    EXPECT_TRUE(rank->isVisible());
    EXPECT_EQ(rank->property("text").toString(), "1");
    EXPECT_EQ(card(cards, 2)->findChild<QQuickItem*>("rankLabel")->property("text").toString(), "3");
    // A click on the rank label must select the card under it, so the label must not take the
    // click.
    harness.click(rank);
    ASSERT_TRUE(harness.model().selection().has_value()) << "the number's click reaches the card";
    EXPECT_EQ(QString::fromStdString(harness.model().selection()->id()),
              first->property("wallpaperId").toString());
    QQuickItem* plainFirst = card(harness.item("plainRail")->findChild<QQuickItem*>("railCards"), 0);
    EXPECT_FALSE(plainFirst->findChild<QQuickItem*>("rankLabel")->isVisible());

    // Only the rail with a headingAction has a railHeading item. Its click runs the action once,
    // and it is exposed as a button; plainRail's title has a non-button role.
    QQuickItem* heading = rail->findChild<QQuickItem*>("railHeading");
    ASSERT_NE(heading, nullptr);
    harness.click(heading);
    EXPECT_EQ(root->property("headings").toInt(), 1);
    const auto button = harness.accessible("Popular");
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->role, QAccessible::Button);
    EXPECT_EQ(harness.item("plainRail")->findChild<QQuickItem*>("railHeading"), nullptr);
    const auto plain = harness.accessible("Fresh");
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(plain->role, QAccessible::Button);
}

TEST(WallpaperRowGuiTest, AFreeScrollComesToRestWithTheNearestCardAtTheLeadingEdge) {
    ViewHarness harness({1600, 800});
    useRailOf(harness, 10);
    ASSERT_NE(harness.loadText(railView), nullptr);
    QQuickItem* rail = harness.item("rail");
    QQuickItem* cards = rail->findChild<QQuickItem*>("railCards");
    // One card plus its 24-pixel gap: about 485.33 + 24 = 509.33 pixels.
    const double step = (1600.0 - 144) / 3 + 24;
    // A drag of a little more than two cards to the left.
    const QPoint start = cards->mapToScene({1200, 100}).toPoint();
    QTest::mousePress(&harness.window(), Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= 20; ++i) {
        // Each move is measured from the start, i × step × 2.2 / 20, truncated to an integer, with
        // 16 ms between moves. Twenty moves reach about 1120 pixels, a little over two cards.
        QTest::mouseMove(&harness.window(), start - QPoint(static_cast<int>(i * step * 2.2 / 20), 0), 16);
    }
    QTest::mouseRelease(&harness.window(), Qt::LeftButton, Qt::NoModifier, start - QPoint(static_cast<int>(step * 2.2), 0), 16);
    // Waits until both the list's movement and the rail's own scroll have stopped, so the snap has
    // finished.
    ASSERT_TRUE(test::runUntil([&] {
        return !cards->property("moving").toBool() && !rail->property("scrolling").toBool();
    }));
    const QString id = rail->property("visibleID").toString();
    ASSERT_FALSE(id.isEmpty());
    const int index = harness.context().lists().results()->indexOf(id);
    // A drag of 2.2 cards must land on card 2 or later, with that card exactly at the 48-pixel
    // leading padding, and the rail's index must agree.
    EXPECT_GE(index, 2);
    EXPECT_NEAR(card(cards, index)->mapToScene({0, 0}).x(), 48, 1) << "a card, not a gap, at the leading edge";
    EXPECT_EQ(rail->property("index").toInt(), index);
}
