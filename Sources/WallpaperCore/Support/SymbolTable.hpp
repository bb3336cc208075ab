#pragma once
// The one table from the symbol names the views and the extension's tiles use
// ("heart.fill", "plus.circle.fill", ...) to glyphs of the Material Icons font (Debian's
// fonts-material-design-icons-iconfont). A name without an entry draws nothing, as an
// unknown symbol image does.

#include <optional>
#include <span>
#include <string_view>

namespace vividra::symbolTable {

struct Entry {
    std::string_view name;          // the symbol's name
    std::string_view materialName;  // the icon's name in the Material font
    char32_t codePoint;
};

// The entries, sorted by name.
std::span<const Entry> entries();
std::optional<char32_t> codePoint(std::string_view name);
// The font family that holds the glyphs, and its file as Debian installs it.
inline constexpr std::string_view fontFamily = "Material Icons";
inline constexpr std::string_view fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

}  // namespace vividra::symbolTable
