#pragma once
// The one table by which views scale type and some frames with the user's
// system-wide text size: twelve steps, step 3 being the default size.

#include <cstdint>

namespace vividra::TextScale {

inline constexpr int defaultStep = 3;
inline constexpr int stepCount = 12;

// How strongly a text role follows the size multiplier.
enum class Role { caption, body, title3, title, largeTitle };
inline constexpr Role allRoles[] = {Role::caption, Role::body, Role::title3, Role::title, Role::largeTitle};

double weight(Role role);

// The size multiplier of a step; steps outside 0...11 are clamped.
double multiplier(std::int64_t step);

// The scaled point size of `base` for a role and step, a whole number of points
// (halves round away from zero). A base that is not above 0 is returned unchanged.
double size(double base, Role role, std::int64_t step);

// The role of a base point size.
Role roleForSize(double size);

}  // namespace vividra::TextScale
