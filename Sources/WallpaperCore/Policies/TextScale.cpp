/*
 * The role's weight pulls the step multiplier toward 1, so large titles grow and shrink less than
 * body text. For base 34, largeTitle and step 11: 1 + 1.8 × 0.45 = 1.81, and 34 × 1.81 = 61.54,
 * which rounds to 62.
 */
#include "WallpaperCore/Policies/TextScale.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vividra::TextScale {

namespace {
constexpr std::array<double, stepCount> multipliers{0.82, 0.88, 0.94, 1.0, 1.12, 1.23,
                                                    1.35, 1.6,  1.9,  2.2, 2.5,  2.8};
}

double weight(Role role) {
    switch (role) {
        case Role::caption: return 1.0;
        case Role::body: return 1.0;
        case Role::title3: return 0.8;
        case Role::title: return 0.6;
        case Role::largeTitle: return 0.45;
    }
    return 1.0;
}

double multiplier(std::int64_t step) {
    const auto index = std::clamp<std::int64_t>(step, 0, stepCount - 1);
    return multipliers[static_cast<std::size_t>(index)];
}

double size(double base, Role role, std::int64_t step) {
    if (!(base > 0)) return base;  // zero, negative or NaN
    const double m = multiplier(step);
    const double w = weight(role);
    // Below 1 the shrink is weighted the same way: step 0 for a title gives 1 - 0.18 × 0.6 =
    // 0.892.
    const double factor = m >= 1 ? 1 + (m - 1) * w : 1 - (1 - m) * w;
    return std::round(base * factor);  // std::round takes halves away from zero
}

Role roleForSize(double s) {
    if (s >= 28) return Role::largeTitle;
    if (s >= 20) return Role::title;
    if (s >= 15) return Role::title3;
    if (s >= 13) return Role::body;
    return Role::caption;  // below 13 or NaN
}

}  // namespace vividra::TextScale
