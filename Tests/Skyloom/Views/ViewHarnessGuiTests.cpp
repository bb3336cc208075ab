// The views in a window on the private display: the appearance override recolours a
// panel and the window in every look, scaled text follows the step both ways, a symbol is
// drawn, and the harness finds, clicks and walks what a user and a screen reader meet.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "Skyloom/Views/Design/DesignTokens.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// The panel covers (150,150) and the window's corner (20,20) shows only the root. The label's size
// comes from TextSize.scaled with base 13, and the symbol's size is 40.
constexpr const char* panelView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: Design.backgroundColor
        Rectangle { objectName: "panel"; x: 100; y: 100; width: 200; height: 100; color: Design.panel }
        Text {
            objectName: "label"; y: 300; text: "Vividra"
            font.pixelSize: TextSize.scaled(13, TextSize.step)
        }
        Symbol { objectName: "heart"; x: 400; y: 300; name: "heart.fill"; size: 40; color: Design.favorite }
    })";

// Scales each channel in 0 to 1 by 255 and rounds it, so 0.5 becomes 128. Alpha is dropped, which
// is why both sides of each comparison below are masked to the low 24 bits.
QRgb opaque(const designTokens::Rgba& color) {
    return qRgb(qRound(color.red * 255), qRound(color.green * 255), qRound(color.blue * 255));
}

}  // namespace

TEST(DesignTokenGuiTest, TheAppearanceOverrideRecoloursAPanelAndTheWindowInEveryLook) {
    ViewHarness harness;
    ASSERT_NE(harness.loadText(panelView), nullptr);
    struct Case {
        platform::Look look;
        designTokens::Variant variant;
    };
    // Each case pairs the look's two flags with the token variant whose colours the grab must
    // show. The plain light case runs last.
    const Case cases[] = {{{true, false}, designTokens::Variant::dark},
                          {{false, true}, designTokens::Variant::lightHighContrast},
                          {{true, true}, designTokens::Variant::darkHighContrast},
                          {{false, false}, designTokens::Variant::light}};
    for (const Case& c : cases) {
        harness.model().appearance().setOverride(c.look);
        // One event-loop turn between the override and the grab lets the window render the new
        // look before its pixels are read.
        test::runOneTurn();
        const QImage image = harness.grab();
        EXPECT_EQ(image.pixel(150, 150) & 0xFFFFFF,
                  opaque(designTokens::color(designTokens::Token::panel, c.variant)) & 0xFFFFFF)
            << "panel, column " << static_cast<int>(c.variant);
        EXPECT_EQ(image.pixel(20, 20) & 0xFFFFFF,
                  opaque(designTokens::color(designTokens::Token::background, c.variant)) & 0xFFFFFF)
            << "window, column " << static_cast<int>(c.variant);
    }
}

TEST(TextSizeGuiTest, AScaledTextFollowsTheStepOverrideBothWays) {
    ViewHarness harness;
    ASSERT_NE(harness.loadText(panelView), nullptr);
    QQuickItem* label = harness.item("label");
    QQuickItem* heart = harness.item("heart");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(heart, nullptr);
    // Reading pixelSize from the item's font checks the size the item renders with, not the value
    // written in the view.
    const auto pixelSize = [](QQuickItem* item) { return item->property("font").value<QFont>().pixelSize(); };
    EXPECT_EQ(pixelSize(label), 13);
    EXPECT_EQ(pixelSize(heart), 40);
    // The reads that follow each override run no turn, so the new size must be in place as soon as
    // setOverride returns.
    harness.context().textSize().setOverride(11);
    EXPECT_EQ(pixelSize(label), 36);
    EXPECT_EQ(pixelSize(heart), 72) << "40 scales as a large title: 40 × (1 + 1.8 × 0.45)";
    harness.context().textSize().setOverride(0);
    EXPECT_EQ(pixelSize(label), 11);
    // With no override, the label follows harness.textScaling, as the last two lines show.
    harness.context().textSize().setOverride(std::nullopt);
    EXPECT_EQ(pixelSize(label), 13);
    harness.textScaling.set(1.6);
    EXPECT_EQ(pixelSize(label), 21) << "the desktop's factor, nearest step 7";
}

TEST(ViewHarnessGuiTest, FindsClicksAndWalksWhatAUserMeets) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import QtQuick.Controls
        import Skyloom
        Rectangle {
            color: Design.background
            property int presses: 0
            Button {
                objectName: "save"; x: 40; y: 40; text: "Save"
                Accessible.name: "Save wallpaper"; Accessible.description: "Adds it to your favourites"
                onClicked: { parent.presses += 1; AppModel.toggleFavorite("1") }
            }
            Symbol { x: 200; y: 40; name: "heart.fill" }
        })");
    ASSERT_NE(root, nullptr);
    // The lookup uses the Accessible.name set in the view, not the button's visible text "Save".
    const auto node = harness.accessible("Save wallpaper");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->role, QAccessible::Button);
    EXPECT_EQ(node->description, "Adds it to your favourites");
    // The Symbol must not appear anywhere in the accessibility tree as static text.
    for (const auto& each : harness.accessibilityTree())
        EXPECT_NE(each.role, QAccessible::StaticText) << "a symbol is decoration: " << each.name.toStdString();

    // onClicked both increments the root's presses and calls toggleFavorite("1"), and both effects
    // are checked below.
    harness.click(harness.item("save"));
    EXPECT_EQ(root->property("presses").toInt(), 1);
    EXPECT_TRUE(harness.model().state().favorites.contains("1"));
    const QImage image = harness.grab();
    EXPECT_FALSE(image.isNull());
}
