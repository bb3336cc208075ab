/*
 * Encodes bytes as standard base64 and decodes it back strictly. Encoding packs each three bytes
 * into a 24-bit value and writes four 6-bit alphabet characters, padding a one- or two-byte tail
 * with '='. Decoding maps characters back through a 256-entry reverse table that is built at
 * compile time from the same alphabet, so the two directions agree.
 */
#include "WallpaperCore/Support/Base64.hpp"

#include <array>

namespace vividra::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte starts at -1 (not a digit), then each of the 64 alphabet characters gets its index;
// '=' and every other byte stay -1, which decode treats as invalid.
constexpr std::array<int, 256> makeReverse() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}
constexpr auto reverse = makeReverse();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string text;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(alphabet[(value >> 18) & 63]);
        text.push_back(alphabet[(value >> 12) & 63]);
        text.push_back(alphabet[(value >> 6) & 63]);
        text.push_back(alphabet[value & 63]);
    }
    // The tail holds 0, 1 or 2 bytes. One byte gives 8 bits, written as two characters (the low 4
    // bits zero) plus "==": "M" becomes "TQ==". Two bytes give three characters plus one "=".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        text.push_back(alphabet[(value >> 18) & 63]);
        text.push_back(alphabet[(value >> 12) & 63]);
        text.append("==");
    } else if (rest == 2) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text.push_back(alphabet[(value >> 18) & 63]);
        text.push_back(alphabet[(value >> 12) & 63]);
        text.push_back(alphabet[(value >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

std::string encode(const std::vector<std::uint8_t>& bytes) {
    return encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> decode(std::string_view text) {
    // Canonical text always comes in whole four-character groups, so any other length is refused
    // before any work.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is looked for only in the last group; an '=' anywhere else fails the reverse
        // lookup below.
        const bool last = i + 4 == text.size();
        int padding = 0;
        if (last) {
            if (text[i + 3] == '=') padding = (text[i + 2] == '=') ? 2 : 1;
        }
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            // Padding positions add six zero bits, so the 24-bit layout is the same as for a full
            // group.
            if (k >= 4 - padding) {
                value <<= 6;
                continue;
            }
            const int digit = reverse[c];
            if (digit < 0) return std::nullopt;  // includes '=' in the wrong place
            value = (value << 6) | static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<char>((value >> 16) & 0xFF));
        // With two '=' only 8 bits are real, so the low 16 must be zero: "TR==" is refused because
        // its second character carries a bit beyond the byte.
        if (padding == 2) {
            if ((value & 0xFFFF) != 0) return std::nullopt;  // leftover bits
            break;
        }
        bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
        // With one '=' 16 bits are real, so the low 8 must be zero.
        if (padding == 1) {
            if ((value & 0xFF) != 0) return std::nullopt;
            break;
        }
        bytes.push_back(static_cast<char>(value & 0xFF));
    }
    return bytes;
}

}  // namespace vividra::base64
