/*
 * Builds and checks UUID texts: random and named fill 16 bytes, overwrite the version and variant
 * bits and hand them to text for formatting, while canonical checks a text's 8-4-4-4-12 shape and
 * raises its letters to upper case. The JSON reader and writer both pass through canonical, so a
 * malformed text throws.
 */
#include "WallpaperCore/Support/Uuid.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vividra::uuid {

std::string text(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 group the bytes 4-2-2-2-6, that is 8-4-4-4-12 digits;
        // 32 digits and 4 dashes make the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) result.push_back('-');
        result.push_back(digits[bytes[i] >> 4]);
        result.push_back(digits[bytes[i] & 0x0F]);
    }
    return result;
}

std::string random() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system could not provide random bytes.");
    }
    // Keeps the low nibble and sets the high one to 4, so 0xA7 becomes 0x47; the next line sets
    // the top two bits of byte 8 to 10, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return text(bytes);
}

std::string named(std::string_view name) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // SHA-256 gives 32 bytes; the length test guarantees the 16 copied below.
    if (EVP_Digest(name.data(), name.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length < 16) {
        throw std::runtime_error("The system could not compute a SHA-256 digest.");
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);  // version 8
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return text(bytes);
}

std::optional<std::string> canonical(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        char& c = result[i];
        // Positions 8, 13, 18 and 23 must be dashes and every other must be a hex digit, of which
        // only lower-case letters are rewritten.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
        } else if (c >= 'A' && c <= 'F') {
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        } else {
            return std::nullopt;
        }
    }
    return result;
}

std::optional<std::string> optionalFromJson(const Json& object, std::string_view key) {
    const auto text = json::optional<std::string>(object, key);
    if (!text) return std::nullopt;
    auto value = canonical(*text);
    if (!value) {
        throw DecodeError(std::string(key), "expected a UUID text (8-4-4-4-12 hexadecimal digits)");
    }
    return value;
}

std::string requiredFromJson(const Json& object, std::string_view key) {
    json::required<Json>(object, key);  // reports a missing or null key
    // The dereference holds because the line above throws for a missing or null key, and
    // optionalFromJson throws for any value that is not a UUID text.
    return *optionalFromJson(object, key);
}

Json toJson(std::string_view text) {
    const auto value = canonical(text);
    if (!value) throw EncodeError("A UUID text is not well formed: " + std::string(text));
    return Json(*value);
}

}  // namespace vividra::uuid
