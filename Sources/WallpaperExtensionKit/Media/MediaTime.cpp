// Exact media-time arithmetic.
#include "WallpaperExtensionKit/Media/MediaTime.hpp"

#include <cmath>
#include <limits>
#include <numeric>

namespace vividra::media {
namespace {

using Wide = __int128;

// `value` in units of 1/from, expressed in units of 1/to, rounded half away from zero.
std::int64_t rescale(std::int64_t value, std::int32_t from, std::int32_t to) {
    // The product is formed in 128 bits, so value × to cannot overflow before the division; a
    // result outside int64 is clamped below instead of wrapping.
    const Wide scaled = static_cast<Wide>(value) * to;
    const Wide half = from / 2;
    // Adding or subtracting half of `from` before the truncating division rounds half away from
    // zero. For example, 1/3 at scale 2 gives (2 + 1) / 3 = 1, that is 1/2, and −1/2 at scale 1
    // gives (−1 − 1) / 2 = −1.
    const Wide rounded = scaled >= 0 ? (scaled + half) / from : (scaled - half) / from;
    if (rounded > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (rounded < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// The timescale both times are expressed in: their least common multiple while it fits,
// else the larger one.
std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
    // Computed in 64 bits because the lcm of two int32 timescales can exceed int32. For example,
    // 600 and 1000 give 3000, and both times stay exact.
    const std::int64_t lcm = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    if (lcm <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(lcm);
    // In this case the time with the other timescale is rounded by rescale. For example,
    // 1000000000 and 3 give an lcm of 3000000000, above the int32 limit, so thirds become
    // nanoseconds.
    return std::max(a, b);
}

}  // namespace

MediaTime MediaTime::seconds(double seconds, std::int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) return invalid();
    if (seconds == std::numeric_limits<double>::infinity()) return positiveInfinity();
    const double value = std::round(seconds * timescale);
    // The negated comparison is false for an infinite value, so negative infinity becomes invalid
    // here. The bound keeps the int64 cast in range.
    if (!(std::fabs(value) < 9.2e18)) return invalid();
    return {static_cast<std::int64_t>(value), timescale};
}

double MediaTime::seconds() const {
    if (kind_ == Kind::invalid) return std::numeric_limits<double>::quiet_NaN();
    if (kind_ == Kind::positiveInfinity) return std::numeric_limits<double>::infinity();
    return static_cast<double>(value_) / timescale_;
}

MediaTime MediaTime::converted(std::int32_t timescale) const {
    if (!isNumeric() || timescale <= 0) return *this;
    // Non-numeric times and timescales of 0 or below come back unchanged.
    return {rescale(value_, timescale_, timescale), timescale};
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.isPositiveInfinity() || b.isPositiveInfinity()) return MediaTime::positiveInfinity();
    const std::int32_t scale = commonTimescale(a.timescale_, b.timescale_);
    return {rescale(a.value_, a.timescale_, scale) + rescale(b.value_, b.timescale_, scale), scale};
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    // Subtracting +inf gives invalid, while +inf minus a finite time stays +inf.
    if (!a.isValid() || !b.isValid() || b.isPositiveInfinity()) return MediaTime::invalid();
    if (a.isPositiveInfinity()) return MediaTime::positiveInfinity();
    const std::int32_t scale = commonTimescale(a.timescale_, b.timescale_);
    return {rescale(a.value_, a.timescale_, scale) - rescale(b.value_, b.timescale_, scale), scale};
}

bool operator==(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return false;
    if (a.isPositiveInfinity() || b.isPositiveInfinity()) return a.isPositiveInfinity() && b.isPositiveInfinity();
    // Cross-multiplying in 128 bits compares the fractions exactly with no common timescale. For
    // example, 1/2 and 500/1000 give 1 × 1000 = 500 × 2.
    return static_cast<Wide>(a.value_) * b.timescale_ == static_cast<Wide>(b.value_) * a.timescale_;
}

bool operator<(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return false;
    // +inf is below nothing, and every numeric time is below +inf.
    if (a.isPositiveInfinity()) return false;
    if (b.isPositiveInfinity()) return true;
    return static_cast<Wide>(a.value_) * b.timescale_ < static_cast<Wide>(b.value_) * a.timescale_;
}

std::string MediaTime::description() const {
    if (kind_ == Kind::invalid) return "invalid";
    if (kind_ == Kind::positiveInfinity) return "+inf";
    return std::to_string(value_) + "/" + std::to_string(timescale_);
}

}  // namespace vividra::media
