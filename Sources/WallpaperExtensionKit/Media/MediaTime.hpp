#pragma once
// Media time as the display pipeline counts it: an exact rational (value / timescale),
// the invalid time and positive infinity. Sums of times with different timescales stay
// exact while their common timescale fits; only seconds() rounds.

#include <compare>
#include <cstdint>
#include <string>

namespace vividra::media {

class MediaTime {
public:
    // The invalid time.
    constexpr MediaTime() = default;
    // `value` / `timescale` seconds; a timescale of 0 or below gives the invalid time.
    constexpr MediaTime(std::int64_t value, std::int32_t timescale)
        : value_(value), timescale_(timescale), kind_(timescale > 0 ? Kind::numeric : Kind::invalid) {}

    static constexpr MediaTime zero() { return {0, 1}; }
    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime positiveInfinity() {
        MediaTime time;
        time.kind_ = Kind::positiveInfinity;
        return time;
    }
    // The nearest time in `timescale` units; invalid for NaN; +inf for +infinity.
    static MediaTime seconds(double seconds, std::int32_t timescale = 1'000'000'000);

    bool isValid() const { return kind_ != Kind::invalid; }
    bool isNumeric() const { return kind_ == Kind::numeric; }
    bool isPositiveInfinity() const { return kind_ == Kind::positiveInfinity; }
    std::int64_t value() const { return value_; }
    std::int32_t timescale() const { return timescale_; }
    // NaN for the invalid time, +inf for positive infinity.
    double seconds() const;
    // The same time in `timescale` units, rounded to the nearest.
    MediaTime converted(std::int32_t timescale) const;

    // Invalid when either side is invalid; +inf when either is +inf.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    // Exact comparison of numeric times; +inf is above every numeric time. Comparisons
    // with the invalid time are false (as with NaN).
    friend bool operator==(const MediaTime& a, const MediaTime& b);
    friend bool operator<(const MediaTime& a, const MediaTime& b);
    friend bool operator>(const MediaTime& a, const MediaTime& b) { return b < a; }
    friend bool operator<=(const MediaTime& a, const MediaTime& b) { return a < b || a == b; }
    friend bool operator>=(const MediaTime& a, const MediaTime& b) { return b < a || a == b; }

    // "1/30", "invalid", "+inf": for log lines.
    std::string description() const;

private:
    enum class Kind : std::uint8_t { invalid, numeric, positiveInfinity };

    std::int64_t value_ = 0;
    std::int32_t timescale_ = 0;
    Kind kind_ = Kind::invalid;
};

}  // namespace vividra::media
