// The colour table of the views.
#include "Skyloom/Views/Design/DesignTokens.hpp"

namespace vividra::designTokens {
namespace {

constexpr Rgba rgb(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
}
constexpr Rgba black(double alpha) {
    return {0, 0, 0, alpha};
}
constexpr Rgba white(double alpha) {
    return {1, 1, 1, alpha};
}

struct Row {
    Token token;
    std::string_view name;
    std::array<Rgba, 4> columns;  // light, dark, light high contrast, dark high contrast
};

constexpr std::array<Row, tokenCount> table{{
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

const Row& row(Token token) {
    return table[static_cast<std::size_t>(token)];
}

}  // namespace

Variant variant(platform::Look look) {
    if (look.highContrast) return look.dark ? Variant::darkHighContrast : Variant::lightHighContrast;
    return look.dark ? Variant::dark : Variant::light;
}

std::string_view name(Token token) {
    return row(token).name;
}

std::string colorName(Token token) {
    return "vividra." + std::string(name(token));
}

const std::array<Token, tokenCount>& allTokens() {
    static const std::array<Token, tokenCount> tokens = [] {
        std::array<Token, tokenCount> all{};
        for (std::size_t index = 0; index < tokenCount; ++index) all[index] = table[index].token;
        return all;
    }();
    return tokens;
}

Rgba color(Token token, Variant variant) {
    return row(token).columns[static_cast<std::size_t>(variant)];
}

namespace OnMedia {
Rgba text() { return white(1); }
Rgba secondaryText() { return white(0.7); }
Rgba mutedText() { return white(0.65); }
Rgba faintText() { return white(0.3); }
Rgba favorite() { return {1.0, 0.37, 0.39, 1.0}; }
Rgba controlFill() { return black(0.5); }
Rgba placeholder() { return rgb(28, 35, 40); }
Rgba controlSurface() { return white(1); }
Rgba controlLabel() { return black(1); }
Rgba selectedRing() { return white(0.9); }
Rgba hoverRing() { return white(0.3); }
Rgba idleRing() { return white(0.08); }
}  // namespace OnMedia

Rgba modalDim() {
    return black(0.32);
}

}  // namespace vividra::designTokens
