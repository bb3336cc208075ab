// The colour table and the `Design` singleton: the column each look takes, the values of
// the table, the fixed colours, and the override that recolours everything at once.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Skyloom/Platform/Appearance.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/DesignTokens.hpp"

using namespace vividra;
using designTokens::Token;
using designTokens::Variant;

namespace {

// Builds the expected colours. Qt 6's fromRgbF takes float, hence the casts.
QColor rgb(int red, int green, int blue) {
    return QColor(red, green, blue);
}
QColor black(double alpha) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}
QColor white(double alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

}  // namespace

// The first field of `Look` selects dark and the second high contrast, giving one column for each
// of the four pairs.
TEST(DesignTokenTest, EachLookTakesItsColumn) {
    using platform::Look;
    EXPECT_EQ(designTokens::variant(Look{false, false}), Variant::light);
    EXPECT_EQ(designTokens::variant(Look{true, false}), Variant::dark);
    EXPECT_EQ(designTokens::variant(Look{false, true}), Variant::lightHighContrast);
    EXPECT_EQ(designTokens::variant(Look{true, true}), Variant::darkHighContrast);
}

TEST(DesignTokenTest, TheTableHoldsTheTokensColours) {
    struct Case {
        Token token;
        Variant variant;
        QColor expected;
    };
    // A sample of tokens, spread over every column, with their expected colours. Some are opaque
    // and some are translucent black or white.
    const Case cases[] = {
        {Token::background, Variant::light, rgb(246, 248, 250)},
        {Token::background, Variant::darkHighContrast, rgb(22, 28, 33)},
        {Token::panel, Variant::dark, rgb(28, 35, 40)},
        {Token::panel, Variant::lightHighContrast, rgb(226, 231, 236)},
        {Token::surface, Variant::light, black(0.045)},
        {Token::surface, Variant::darkHighContrast, white(0.1)},
        {Token::border, Variant::lightHighContrast, black(0.4)},
        {Token::primary, Variant::light, rgb(16, 22, 27)},
        {Token::muted, Variant::dark, white(0.52)},
        {Token::faint, Variant::darkHighContrast, white(0.6)},
        {Token::accent, Variant::dark, rgb(92, 87, 245)},
        {Token::selectedFill, Variant::dark, white(0.94)},
        {Token::selectedText, Variant::dark, rgb(12, 16, 19)},
        {Token::favorite, Variant::lightHighContrast, rgb(170, 20, 30)},
        {Token::separator, Variant::darkHighContrast, white(0.35)},
    };
    for (const Case& c : cases) {
        // Compares whole RGBA values, so the alpha of a translucent token must round to the same
        // 8-bit value as the expected colour. The message names the token and its column.
        EXPECT_EQ(qtColor(designTokens::color(c.token, c.variant)).rgba(), c.expected.rgba())
            << designTokens::colorName(c.token) << " in column " << static_cast<int>(c.variant);
    }
    // The table holds 12 tokens, and the list of named colours has as many entries as
    // `namedColorCount` says.
    EXPECT_EQ(designTokens::allTokens().size(), 12u);
    EXPECT_EQ(designTokens::allNamedColors().size(), designTokens::namedColorCount);
    EXPECT_EQ(designTokens::name(designTokens::NamedColor::gray), "gray");
    EXPECT_EQ(designTokens::colorName(Token::selectedFill), "vividra.selectedFill");
}

// Checks which colours change when the look changes and which do not. `lookChanged` is counted to
// show that each change that matters emits once.
TEST(DesignTokenTest, TheOverrideRecoloursEveryTokenAndTheFixedColoursStay) {
    platform::FakeAppearance appearance;
    Design design(appearance);
    QSignalSpy changes(&design, &Design::lookChanged);
    // Keeps the dim and the on-media favourite from before any change, to compare with them at the
    // end.
    const QColor dim = design.modalDim();
    const QColor onMediaFavorite = design.onMedia().favorite;
    EXPECT_EQ(design.panel(), rgb(232, 236, 240));
    // `background()` and the `backgroundColor` property give the same value.
    EXPECT_EQ(design.background(), design.property("backgroundColor").value<QColor>());
    EXPECT_EQ(design.named().indigo, rgb(88, 86, 214));

    // Overriding to dark with high contrast emits once. The panel, the background and the named
    // indigo all take the new column.
    appearance.setOverride(platform::Look{true, true});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(design.dark());
    EXPECT_TRUE(design.highContrast());
    EXPECT_EQ(design.panel(), rgb(12, 16, 19));
    EXPECT_EQ(design.property("backgroundColor").value<QColor>(), rgb(22, 28, 33));
    EXPECT_EQ(design.named().indigo, rgb(125, 122, 255)) << "the named colours follow the look too";

    // While the override is set, a change of the desktop's own look emits nothing.
    appearance.set({false, false});
    EXPECT_EQ(changes.count(), 1) << "the desktop's change is hidden by the override";
    // Clearing the override emits and falls back to the desktop look, which is now light, so the
    // panel is the light one again.
    appearance.setOverride(std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(design.panel(), rgb(232, 236, 240));
    // With no override, the desktop's change to dark emits at once. The dim, the on-media
    // favourite and the on-media placeholder stay fixed across every change.
    appearance.set({true, false});
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(design.panel(), rgb(28, 35, 40));
    EXPECT_EQ(design.named().green, rgb(48, 209, 88));
    EXPECT_EQ(design.modalDim(), dim);
    EXPECT_EQ(design.modalDim(), black(0.32));
    EXPECT_EQ(design.onMedia().favorite, onMediaFavorite);
    EXPECT_EQ(design.onMedia().placeholder, rgb(28, 35, 40));
}
