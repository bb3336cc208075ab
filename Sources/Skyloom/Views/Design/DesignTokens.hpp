#pragma once
// The colour table of the views: twelve tokens, each with a light, a dark and two
// high-contrast values; the platform's named colours of the settings rows' symbols in the
// same four columns; the fixed colours drawn over media and the modal dim. Pure data:
// `Design` (the QML singleton) picks the column of the current look.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Skyloom/Platform/Appearance.hpp"

namespace vividra::designTokens {

// A colour with components on the 0...1 scale.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Rgba&) const = default;
};

enum class Token {
    background,
    panel,
    surface,
    border,
    primary,
    muted,
    faint,
    accent,
    selectedFill,
    selectedText,
    favorite,
    separator,
};
inline constexpr std::size_t tokenCount = 12;

// The columns of the table, in its order.
enum class Variant { light, dark, lightHighContrast, darkHighContrast };

// The column a look takes: dark or light, each with high contrast when asked for.
Variant variant(platform::Look look);

// The token's name in code ("panel") and its colour name ("vividra.panel").
std::string_view name(Token token);
std::string colorName(Token token);
const std::array<Token, tokenCount>& allTokens();

Rgba color(Token token, Variant variant);

// The platform's standard named colours ("blue", "orange", ...).
enum class NamedColor { red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray };
inline constexpr std::size_t namedColorCount = 13;

const std::array<NamedColor, namedColorCount>& allNamedColors();
// The colour's name in code ("indigo").
std::string_view name(NamedColor color);
Rgba color(NamedColor color, Variant variant);

// The colours over posters and videos, the same in every look.
namespace OnMedia {
Rgba text();
Rgba secondaryText();
Rgba mutedText();
Rgba faintText();
Rgba favorite();
Rgba controlFill();
Rgba placeholder();
Rgba controlSurface();
Rgba controlLabel();
Rgba selectedRing();
Rgba hoverRing();
Rgba idleRing();
// The darkest end of a card's title shade, at its bottom edge.
Rgba titleShade();
}  // namespace OnMedia

// Black at 0.32, behind modal sheets; the same in every look.
Rgba modalDim();

}  // namespace vividra::designTokens
