// The table of the platform's named colours.
#include "Skyloom/Views/Design/NamedColors.hpp"

namespace vividra::namedColors {
namespace {

using designTokens::Rgba;

// Divides each 0...255 component by 255, so the table is written in byte values but yields the
// 0...1 scale of `Rgba`, always fully opaque; for example, 255 gives 1.0 and 0 gives 0.
constexpr Rgba rgb(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

// One row per colour: the name that `name()` returns and the four values that `color()` indexes by
// the variant's position.
struct Row {
    NamedColor color;
    std::string_view name;
    std::array<Rgba, 4> columns;  // light, dark, light high contrast, dark high contrast
};

// The rows must stay in the enum's order, because `row()` indexes by the enum's numeric value; a
// moved row would hand back another colour's name and values.
constexpr std::array<Row, namedColorCount> table{{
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

// The enum's position is the row index: for example, `blue` is the eighth enumerator, index 7, the
// eighth row written.
const Row& row(NamedColor color) {
    return table[static_cast<std::size_t>(color)];
}

}  // namespace

// Built once, on the first call, from the table's rows, so the colours come in table order; later
// calls return the same array.
const std::array<NamedColor, namedColorCount>& allColors() {
    static const std::array<NamedColor, namedColorCount> colors = [] {
        std::array<NamedColor, namedColorCount> all{};
        for (std::size_t index = 0; index < namedColorCount; ++index) all[index] = table[index].color;
        return all;
    }();
    return colors;
}

std::string_view name(NamedColor color) {
    return row(color).name;
}

// The variant's position picks the column: light 0, dark 1, light high contrast 2, dark high
// contrast 3, the order of the comment on `Row::columns`.
Rgba color(NamedColor color, designTokens::Variant variant) {
    return row(color).columns[static_cast<std::size_t>(variant)];
}

}  // namespace vividra::namedColors
