// The colour table of the views.
#include "Skyloom/Views/Design/DesignTokens.hpp"

namespace vividra::designTokens {
namespace {

constexpr Rgba rgb(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
}
// Translucent black or white is used for tokens such as surface and border, so they tint whatever
// lies beneath instead of covering it.
constexpr Rgba black(double alpha) {
    return {0, 0, 0, alpha};
}
constexpr Rgba white(double alpha) {
    return {1, 1, 1, alpha};
}

// One table row: the key, its name and one colour for each variant.
template <typename Key>
struct Row {
    Key key;
    std::string_view name;
    // `color` indexes these columns by the `Variant`'s integer value, so this column order must
    // follow that enum's.
    std::array<Rgba, 4> columns;  // light, dark, light high contrast, dark high contrast
};

// `row` indexes this array by the token's integer value, so rows must be listed in `Token` order,
// one for each token.
constexpr std::array<Row<Token>, tokenCount> table{{
    {Token::background, "background", {rgb(246, 248, 250), rgb(37, 47, 53), rgb(255, 255, 255), rgb(22, 28, 33)}},
    {Token::panel, "panel", {rgb(232, 236, 240), rgb(28, 35, 40), rgb(226, 231, 236), rgb(12, 16, 19)}},
    {Token::surface, "surface", {black(0.045), white(0.055), black(0.08), white(0.1)}},
    {Token::border, "border", {black(0.12), white(0.12), black(0.4), white(0.45)}},
    {Token::primary, "primary", {rgb(16, 22, 27), rgb(255, 255, 255), rgb(0, 0, 0), rgb(255, 255, 255)}},
    {Token::muted, "muted", {black(0.56), white(0.52), black(0.78), white(0.8)}},
    {Token::faint, "faint", {black(0.25), white(0.25), black(0.55), white(0.6)}},
    {Token::accent, "accent", {rgb(72, 64, 224), rgb(92, 87, 245), rgb(48, 40, 196), rgb(130, 126, 255)}},
    {Token::selectedFill, "selectedFill", {rgb(28, 35, 40), white(0.94), rgb(0, 0, 0), rgb(255, 255, 255)}},
    {Token::selectedText, "selectedText", {rgb(255, 255, 255), rgb(12, 16, 19), rgb(255, 255, 255), rgb(0, 0, 0)}},
    {Token::favorite, "favorite", {rgb(206, 42, 54), rgb(255, 94, 99), rgb(170, 20, 30), rgb(255, 130, 134)}},
    {Token::separator, "separator", {black(0.08), white(0.08), black(0.3), white(0.35)}},
}};

// Indexed the same way by `NamedColor` value, so rows follow that enum's order.
constexpr std::array<Row<NamedColor>, namedColorCount> namedTable{{
    {NamedColor::red, "red", {rgb(255, 59, 48), rgb(255, 69, 58), rgb(215, 0, 21), rgb(255, 105, 97)}},
    {NamedColor::orange, "orange", {rgb(255, 149, 0), rgb(255, 159, 10), rgb(201, 52, 0), rgb(255, 179, 64)}},
    {NamedColor::yellow, "yellow", {rgb(255, 204, 0), rgb(255, 214, 10), rgb(178, 80, 0), rgb(255, 212, 38)}},
    {NamedColor::green, "green", {rgb(52, 199, 89), rgb(48, 209, 88), rgb(36, 138, 61), rgb(48, 219, 91)}},
    {NamedColor::mint, "mint", {rgb(0, 199, 190), rgb(99, 230, 226), rgb(12, 129, 123), rgb(102, 212, 207)}},
    {NamedColor::teal, "teal", {rgb(48, 176, 199), rgb(64, 200, 224), rgb(0, 130, 153), rgb(93, 230, 255)}},
    {NamedColor::cyan, "cyan", {rgb(50, 173, 230), rgb(100, 210, 255), rgb(0, 113, 164), rgb(112, 215, 255)}},
    {NamedColor::blue, "blue", {rgb(0, 122, 255), rgb(10, 132, 255), rgb(0, 64, 221), rgb(64, 156, 255)}},
    {NamedColor::indigo, "indigo", {rgb(88, 86, 214), rgb(94, 92, 230), rgb(54, 52, 163), rgb(125, 122, 255)}},
    {NamedColor::purple, "purple", {rgb(175, 82, 222), rgb(191, 90, 242), rgb(137, 68, 171), rgb(218, 143, 255)}},
    {NamedColor::pink, "pink", {rgb(255, 45, 85), rgb(255, 55, 95), rgb(211, 15, 69), rgb(255, 100, 130)}},
    {NamedColor::brown, "brown", {rgb(162, 132, 94), rgb(172, 142, 104), rgb(127, 101, 69), rgb(181, 148, 105)}},
    {NamedColor::gray, "gray", {rgb(142, 142, 147), rgb(142, 142, 147), rgb(108, 108, 112), rgb(174, 174, 178)}},
}};

const Row<Token>& row(Token token) {
    return table[static_cast<std::size_t>(token)];
}

const Row<NamedColor>& row(NamedColor color) {
    return namedTable[static_cast<std::size_t>(color)];
}

// Collects the keys in row order, which is also the enums' order.
template <typename Key, std::size_t count>
std::array<Key, count> keysOf(const std::array<Row<Key>, count>& rows) {
    std::array<Key, count> keys{};
    for (std::size_t index = 0; index < count; ++index) keys[index] = rows[index].key;
    return keys;
}

}  // namespace

Variant variant(platform::Look look) {
    // High contrast is checked first. For example, dark with high contrast gives
    // `darkHighContrast`, never plain `dark`.
    if (look.highContrast) return look.dark ? Variant::darkHighContrast : Variant::lightHighContrast;
    return look.dark ? Variant::dark : Variant::light;
}

std::string_view name(Token token) {
    return row(token).name;
}

std::string colorName(Token token) {
    // For example, `Token::accent` gives "vividra.accent".
    return "vividra." + std::string(name(token));
}

const std::array<Token, tokenCount>& allTokens() {
    // Built once on the first call by static initialisation; later calls return the same array.
    static const std::array<Token, tokenCount> tokens = keysOf(table);
    return tokens;
}

Rgba color(Token token, Variant variant) {
    // For example, accent in the dark variant reads the second column, rgb(92, 87, 245).
    return row(token).columns[static_cast<std::size_t>(variant)];
}

const std::array<NamedColor, namedColorCount>& allNamedColors() {
    static const std::array<NamedColor, namedColorCount> colors = keysOf(namedTable);
    return colors;
}

std::string_view name(NamedColor color) {
    return row(color).name;
}

Rgba color(NamedColor color, Variant variant) {
    return row(color).columns[static_cast<std::size_t>(variant)];
}

namespace OnMedia {
Rgba text() { return white(1); }
Rgba secondaryText() { return white(0.7); }
Rgba mutedText() { return white(0.65); }
Rgba faintText() { return white(0.3); }
// Given directly in fractions rather than through `rgb`.
Rgba favorite() { return {1.0, 0.37, 0.39, 1.0}; }
Rgba controlFill() { return black(0.5); }
// The same rgb(28, 35, 40) as the light `selectedFill` and near the dark panel, but fixed across
// every look.
Rgba placeholder() { return rgb(28, 35, 40); }
Rgba controlSurface() { return white(1); }
Rgba controlLabel() { return black(1); }
Rgba selectedRing() { return white(0.9); }
Rgba hoverRing() { return white(0.3); }
Rgba idleRing() { return white(0.08); }
// Black at 0.82, the colour the poster's title shade reaches at the bottom edge.
Rgba titleShade() { return black(0.82); }
}  // namespace OnMedia

Rgba modalDim() {
    // Black at 0.32 in every look; `Design` exposes it as a constant.
    return black(0.32);
}

}  // namespace vividra::designTokens
