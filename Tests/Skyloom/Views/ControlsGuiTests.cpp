// The shared controls in a window: what a screen reader meets (one button per control,
// named by its text, the selected state, no element for a symbol), clicks and presses that
// run an action once and never while disabled, the fixed circle at the largest text size,
// the media colours in every look, and the layout of headings and empty states.
#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <QQuickItem>

#include "Skyloom/Views/Design/DesignTokens.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// Turns a token's 0 to 1 channels into 8-bit values and drops alpha with the mask, so the result
// compares directly with `fillOf`, which masks the same way. For example, a red of 1.0 gives 255
// and 0.5 gives qRound(127.5) = 128. Only the colour channels are compared; the token's alpha
// takes no part.
QRgb opaqueRgb(const designTokens::Rgba& color) {
    return qRgb(qRound(color.red * 255), qRound(color.green * 255), qRound(color.blue * 255)) & 0xFFFFFF;
}

// The colour just inside the left end of a capsule, clear of its outline and its content.
QRgb fillOf(ViewHarness& harness, QQuickItem* item) {
    // Eight pixels in from the left edge, at half the height, in item coordinates. The point is
    // mapped to scene coordinates because the grab covers the whole window, not the item.
    const QPointF point = item->mapToScene(QPointF(8, item->height() / 2));
    // The grab renders the window as it is drawn now, so any change of look or state must already
    // be painted. The mask keeps red, green and blue so alpha never affects the comparison.
    return harness.grab().pixel(point.toPoint()) & 0xFFFFFF;
}

// Presses an element through Qt's accessibility interface, the path a screen reader takes, instead
// of sending pointer events. The ASSERTs end only this helper on failure, but the test is still
// marked failed.
void press(const test::AccessibleNode& node) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(node.object);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Gives the press one turn of the event loop, so its effects are in place before the caller
    // reads any property.
    test::runOneTurn();
}

// Reads the item's `font` property. QFont::pixelSize gives -1 for a font set by point size, so the
// expected values here assume pixel-sized fonts.
int pixelSize(QQuickItem* item) { return item->property("font").value<QFont>().pixelSize(); }

}  // namespace

// The `runs` counter on the root records each time the chosen chip's action runs. That one number
// lets the test tell a single run from a double one, and from no run at all.
TEST(ChipGuiTest, ASelectedChipIsOneSelectedButtonWhoseClickRunsItsActionOnceAndNoneWhenDisabled) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            property int runs: 0
            Chip { objectName: "chosen"; x: 40; y: 40; title: "Monochrome"; symbol: "circle.lefthalf.filled"
                   selected: true; onClicked: parent.runs += 1 }
            Chip { objectName: "other"; x: 40; y: 100; title: "Nature" }
        })");
    ASSERT_NE(root, nullptr);
    QQuickItem* chosen = harness.item("chosen");

    // Walks every accessible node once. Exactly one node named "Monochrome" shows that the title
    // is not exposed a second time as text of its own.
    int named = 0;
    for (const auto& node : harness.accessibilityTree()) {
        EXPECT_NE(node.role, QAccessible::StaticText) << "the title and symbol are no elements of their own";
        if (node.name == "Monochrome") ++named;
        // A button without a name would be read as an unlabelled control. This check covers every
        // node, so it applies to both chips.
        EXPECT_FALSE(node.role == QAccessible::Button && node.name.isEmpty()) << "an unnamed element";
    }
    EXPECT_EQ(named, 1);
    // Looks the chips up by their titles, which shows the title becomes the button's accessible
    // name.
    const auto selected = harness.accessible("Monochrome");
    const auto other = harness.accessible("Nature");
    ASSERT_TRUE(selected && other);
    EXPECT_EQ(selected->role, QAccessible::Button);
    EXPECT_TRUE(selected->state.selected);
    EXPECT_FALSE(other->state.selected);

    // The selected chip is drawn with `selectedFill` and the other with `panel`. Both are compared
    // with the light column.
    EXPECT_EQ(fillOf(harness, chosen), opaqueRgb(designTokens::color(designTokens::Token::selectedFill,
                                                                  designTokens::Variant::light)));
    EXPECT_EQ(fillOf(harness, harness.item("other")),
              opaqueRgb(designTokens::color(designTokens::Token::panel, designTokens::Variant::light)));

    // A pointer click runs the action once, taking `runs` from 0 to 1.
    harness.click(chosen);
    EXPECT_EQ(root->property("runs").toInt(), 1);
    // The accessible press adds exactly one more run. A count of 3 would mean the press ran the
    // action twice.
    press(*selected);
    EXPECT_EQ(root->property("runs").toInt(), 2) << "a screen reader's press runs it once";

    // Once the chip is disabled, neither a click nor an accessible press may run the action, so
    // `runs` stays at 2.
    chosen->setEnabled(false);
    harness.click(chosen);
    // The node is looked up again after the enabled state changed, instead of reusing `selected`.
    press(*harness.accessible("Monochrome"));
    EXPECT_EQ(root->property("runs").toInt(), 2);
    // Disabled controls share a lowered opacity as their look; any value below 1 passes.
    EXPECT_LT(chosen->opacity(), 1.0) << "the shared disabled look";
}

// The button's frame stays 44 by 44 while only its symbol's font grows with the text size.
TEST(RoundButtonGuiTest, KeepsItsCircleAtTheLargestStepWhileItsSymbolGrowsAndIsNamedByItsLabel) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            RoundButton { objectName: "settings"; x: 40; y: 40; symbol: "gearshape.fill"; label: "Settings" }
        })");
    ASSERT_NE(root, nullptr);
    QQuickItem* button = harness.item("settings");
    // The symbol is the button's `contentItem`. Its font is what scales with the text size.
    QQuickItem* symbol = button->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(symbol, nullptr);
    // At the default step the symbol is 19 px. The override to 11 must make it larger, yet the
    // width and height must stay 44.
    EXPECT_EQ(pixelSize(symbol), 19);
    harness.context().textSize().setOverride(11);
    EXPECT_GT(pixelSize(symbol), 19);
    EXPECT_EQ(button->width(), 44);
    EXPECT_EQ(button->height(), 44);
    const auto node = harness.accessible("Settings");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, QAccessible::Button);
    // The label is given as the accessible description and as the tooltip text, and no static text
    // is exposed for the symbol.
    EXPECT_EQ(node->description, "Settings");
    // `ToolTip.text` is an attached property. Reading it through QQmlProperty with the button's
    // QML context lets the attached type's name be resolved.
    EXPECT_EQ(QQmlProperty::read(button, "ToolTip.text", qmlContext(button)).toString(), "Settings");
    for (const auto& each : harness.accessibilityTree())
        EXPECT_NE(each.role, QAccessible::StaticText) << "the symbol is not read";
}

// Three buttons: "media" has `onMedia`, a symbol and a handler; "plain" shares its title without
// those; "bare" has a different title and no symbol.
TEST(WhiteButtonGuiTest, DrawsTheMediaColoursInEveryLookAndTheSelectedOnesOtherwiseNamedByItsTitle) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            property int runs: 0
            WhiteButton { objectName: "media"; x: 40; y: 40; title: "Set Wallpaper"; symbol: "checkmark.circle"
                          onMedia: true; onClicked: parent.runs += 1 }
            WhiteButton { objectName: "plain"; x: 40; y: 120; title: "Set Wallpaper" }
            WhiteButton { objectName: "bare"; x: 40; y: 200; title: "Browse" }
        })");
    ASSERT_NE(root, nullptr);
    QQuickItem* media = harness.item("media");
    QQuickItem* plain = harness.item("plain");
    // Pairs a look with the token column it should select. The first field of `Look` is dark and
    // the second high contrast, as DesignTokenTest's mapping shows.
    struct Case {
        platform::Look look;
        designTokens::Variant variant;
    };
    for (const Case& c : {Case{{false, false}, designTokens::Variant::light},
                          Case{{true, true}, designTokens::Variant::darkHighContrast}}) {
        // Overrides the look, then runs one turn so the buttons repaint before the window is
        // grabbed.
        harness.model().appearance().setOverride(c.look);
        test::runOneTurn();
        // On media the fill is pure white in both looks, while the plain button takes
        // `selectedFill` from the column of the current look.
        EXPECT_EQ(fillOf(harness, media), 0xFFFFFFu) << "column " << static_cast<int>(c.variant);
        EXPECT_EQ(fillOf(harness, plain), opaqueRgb(designTokens::color(designTokens::Token::selectedFill, c.variant)));
    }
    // The symbol after the title makes the media button more than 8 px wider than the plain one.
    // The bare button is still expected to match the plain one's height.
    EXPECT_GT(media->width(), plain->width() + 8) << "the symbol follows the title";
    EXPECT_EQ(harness.item("bare")->height(), plain->height());

    // Two buttons share the title "Set Wallpaper", so the count of nodes with that name must be 2,
    // one element per button.
    int named = 0;
    for (const auto& node : harness.accessibilityTree()) {
        EXPECT_NE(node.role, QAccessible::StaticText);
        if (node.name == "Set Wallpaper") ++named;
    }
    EXPECT_EQ(named, 2);
    // Only the media button has a handler, so one click leaves `runs` at 1.
    harness.click(media);
    EXPECT_EQ(root->property("runs").toInt(), 1);
}

// A heading without a subtitle takes no room for a second row. With a subtitle, the two rows are
// stacked 5 px apart.
TEST(SectionHeadingGuiTest, IsTheTitleAloneWithoutASubtitleAndTwoScaledRowsWithOne) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            SectionHeading { objectName: "alone"; x: 40; y: 40; title: "Popular" }
            SectionHeading { objectName: "both"; x: 40; y: 140; title: "Fresh"; subtitle: "New this week" }
        })");
    ASSERT_NE(root, nullptr);
    QQuickItem* alone = harness.item("alone");
    QQuickItem* both = harness.item("both");
    // Takes the heading's first child as the title and, below, the second child as the subtitle.
    // This depends on the order the heading declares its children.
    QQuickItem* title = alone->childItems().at(0);
    EXPECT_EQ(pixelSize(title), 24);
    EXPECT_NEAR(title->property("font").value<QFont>().letterSpacing(), -0.6, 0.01);
    // A height equal to the title's alone shows no empty subtitle row or gap is laid out.
    EXPECT_EQ(alone->height(), title->height()) << "no empty second row";
    QQuickItem* subtitle = both->childItems().at(1);
    EXPECT_EQ(pixelSize(subtitle), 14);
    // For example, a title height t and a subtitle height s must give a total height of t + 5 + s.
    EXPECT_EQ(both->height(), both->childItems().at(0)->height() + 5 + subtitle->height());
    harness.context().textSize().setOverride(11);
    // At step 11 the 24 px title is expected at 50 px.
    EXPECT_EQ(pixelSize(title), 50) << "24 scales as a title";
    // Collects the static texts in tree order. The expected list shows the two titles and the one
    // subtitle are each read, in layout order, with no entry for the missing subtitle.
    QStringList texts;
    for (const auto& node : harness.accessibilityTree())
        if (node.role == QAccessible::StaticText) texts << node.name;
    EXPECT_EQ(texts, (QStringList{"Popular", "Fresh", "New this week"}));
}

// The empty state sits in a 300 by 600 parent without anchors, so its width must come from the
// width it is offered.
TEST(EmptyStateGuiTest, SpansTheWidthOfferedAndWrapsALongSubtitleOverCentredLines) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Rectangle {
            color: Design.background
            Item {
                width: 300; height: 600
                EmptyState {
                    objectName: "empty"; symbol: "heart"; title: "No saved wallpapers"
                    subtitle: "Wallpapers you save appear here, so that you can find them again quickly whenever you like."
                }
            }
        })");
    ASSERT_NE(root, nullptr);
    QQuickItem* empty = harness.item("empty");
    // The title and subtitle are found by their own object names. The column that holds them is
    // the subtitle's parent item.
    QQuickItem* subtitle = harness.item("emptySubtitle");
    QQuickItem* title = harness.item("emptyTitle");
    // The empty state takes the parent's 300 px width. The long subtitle must then wrap to more
    // than one line and centre each line.
    EXPECT_EQ(empty->width(), 300);
    EXPECT_GT(subtitle->property("lineCount").toInt(), 1);
    EXPECT_EQ(subtitle->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    QQuickItem* column = subtitle->parentItem();
    // The column starts 70 px down, and the total height is the column plus 140, so 70 px of space
    // lies above and below it.
    EXPECT_EQ(column->y(), 70);
    EXPECT_EQ(empty->height(), column->height() + 140);
    // The subtitle starts 12 px below the title's bottom edge.
    EXPECT_EQ(subtitle->y(), title->y() + title->height() + 12);
    EXPECT_EQ(pixelSize(title), 15);
    // The title stays at 15 px even at the largest step.
    harness.context().textSize().setOverride(11);
    EXPECT_EQ(pixelSize(title), 15) << "the title keeps its text style";
    ASSERT_TRUE(harness.accessible("No saved wallpapers").has_value());
}
