// The computed rules of the home page.
#include "Skyloom/Views/Pages/HomeRules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vividra {

double heroLayout::height(double width) {
    // A width that is no number (a page not laid out yet) takes the smallest hero.
    if (std::isnan(width)) return 670;
    return std::min(std::max(width * 0.515, 670.0), 835.0);
}

double heroLayout::mediaHeight(double width) {
    return height(width) + 80;
}

double heroLayout::shadeHeight(double width) {
    return height(width) + 90;
}

double heroLayout::textTop(double width) {
    return height(width) * 0.53;
}

double heroLayout::stripTop(double width) {
    return height(width) - 150;
}

std::optional<int> heroCarousel::next(const Facts& facts, int index) {
    if (!facts.browserVisible || facts.hovered || facts.searchVisible || facts.detailOpen || facts.rendersViews ||
        facts.count <= 0)
        return std::nullopt;
    // In 64 bits: the index may be the largest int.
    const std::int64_t count = facts.count;
    const std::int64_t following = static_cast<std::int64_t>(index) + 1;
    return static_cast<int>(((following % count) + count) % count);
}

int heroCarousel::shownIndex(int index, int count) {
    if (count <= 0) return -1;
    return ((index % count) + count) % count;
}

int heroCarousel::ringedIndex(int index, int count) {
    return index >= 0 && index < count ? index : -1;
}

}  // namespace vividra
