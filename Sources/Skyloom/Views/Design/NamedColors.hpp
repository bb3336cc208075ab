#pragma once
// The platform's standard named colours ("blue", "orange", ...) that the symbols of the
// settings rows are drawn in, each with a light, a dark and two high-contrast values in
// the columns of the design tokens. Pure data: `Design.named` picks the current column.

#include <array>
#include <cstddef>
#include <string_view>

#include "Skyloom/Views/Design/DesignTokens.hpp"

namespace vividra::namedColors {

enum class NamedColor { red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray };
inline constexpr std::size_t namedColorCount = 13;

const std::array<NamedColor, namedColorCount>& allColors();
// The colour's name in code ("indigo").
std::string_view name(NamedColor color);
designTokens::Rgba color(NamedColor color, designTokens::Variant variant);

}  // namespace vividra::namedColors
