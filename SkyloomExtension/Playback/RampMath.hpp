#pragma once
// The arithmetic of the renderer's rate ramps: the easing curve, the number of steps a ramp
// takes, and the rate at a point of it. Pure functions.

#include <cstdint>

namespace vividra::extension::RampMath {

// 4t³ below one half, 1 − (2 − 2t)³ / 2 from there: slow at both ends.
double easeInOut(double t);
// distance × fullDuration / stepInterval, truncated toward zero; below 2 (or not a number)
// it is 1, beyond the 64-bit range the largest count.
std::int64_t steps(double distance, double fullDuration, double stepInterval);
// from + (to − from) × easeInOut(progress), the progress held to 0…1 (not a number: 0).
double rate(double from, double to, double progress);

}  // namespace vividra::extension::RampMath
