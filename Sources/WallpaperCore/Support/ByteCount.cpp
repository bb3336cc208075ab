/*
 * Formats a signed byte count as file-style text in decimal units. Counts below 1,000 are written
 * as bytes. Larger ones take the largest unit not above the count and round to that unit's
 * decimals in 128-bit integer arithmetic, moving to the next unit when rounding reaches 1,000.
 * decimalText then drops trailing zeros from the fraction.
 */
#include "WallpaperCore/Support/ByteCount.hpp"

#include <array>
#include <string_view>

namespace vividra::byteCount {

namespace {

constexpr std::array<std::string_view, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};

// Decimals shown in each unit.
constexpr int decimalsIn(std::size_t unit) { return unit == 0 ? 0 : unit == 1 ? 1 : 2; }

// 128-bit because the rounding numerator, bytes times 100 times 2, can exceed 64 bits.
constexpr unsigned __int128 power(unsigned __int128 base, std::size_t exponent) {
    unsigned __int128 result = 1;
    for (std::size_t i = 0; i < exponent; ++i) result *= base;
    return result;
}

std::string digits(unsigned __int128 value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return text;
}

// `scaled` / 10^decimals as decimal text without trailing zeros.
std::string decimalText(unsigned __int128 scaled, int decimals) {
    const unsigned __int128 divisor = power(10, static_cast<std::size_t>(decimals));
    std::string text = digits(scaled / divisor);
    std::string fraction = decimals > 0 ? digits(scaled % divisor) : std::string();
    // Left-pads the fraction to its full width: scaled 1005 with 2 decimals splits into "10" and
    // "5", padded to "05", giving 10.05 and not 10.5.
    if (decimals > 0) fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

std::string magnitudeText(std::uint64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    std::size_t unit = 0;
    while (unit + 1 < units.size() && bytes >= power(1000, unit + 2)) ++unit;
    for (;; ++unit) {
        const int decimals = decimalsIn(unit);
        const unsigned __int128 size = power(1000, unit + 1);
        const unsigned __int128 scale = power(10, static_cast<std::size_t>(decimals));
        // Half away from zero: add half a step before dividing.
        const unsigned __int128 scaled = (static_cast<unsigned __int128>(bytes) * scale * 2 + size) / (size * 2);
        // 999,999 bytes rounds to 1000 KB, so it moves on and gives 10 tenths of an MB, "1 MB". EB
        // has no next unit, so a count stays in EB however large it is.
        if (scaled >= 1000 * scale && unit + 1 < units.size()) continue;
        return decimalText(scaled, decimals) + " " + std::string(units[unit]);
    }
}

}  // namespace

std::string fileStyle(std::int64_t bytes) {
    if (bytes >= 0) return magnitudeText(static_cast<std::uint64_t>(bytes));
    // The magnitude of the smallest value does not fit a signed number.
    return "-" + magnitudeText(static_cast<std::uint64_t>(-(bytes + 1)) + 1);
}

}  // namespace vividra::byteCount
