// Easing and step counts of the rate ramps.
#include "SkyloomExtension/Playback/RampMath.hpp"

#include <cmath>
#include <limits>

namespace vividra::extension::RampMath {

double easeInOut(double t) {
    if (t < 0.5) return 4 * t * t * t;
    const double rest = 2 - 2 * t;
    return 1 - rest * rest * rest / 2;
}

std::int64_t steps(double distance, double fullDuration, double stepInterval) {
    const double quotient = distance * fullDuration / stepInterval;
    if (!(quotient >= 2)) return 1;
    // 2^63 is the first double beyond the signed 64-bit range.
    if (quotient >= 9'223'372'036'854'775'808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(quotient);
}

double rate(double from, double to, double progress) {
    const double p = progress > 0 ? (progress < 1 ? progress : 1.0) : 0.0;
    return from + (to - from) * easeInOut(p);
}

}  // namespace vividra::extension::RampMath
