#include "WallpaperCore/Support/Uuid.hpp"

#include <array>
#include <stdexcept>

#include <openssl/rand.h>

namespace vividra::uuid {

std::string random() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system could not provide random bytes.");
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<std::string> canonical(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        char& c = result[i];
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
    return *optionalFromJson(object, key);
}

Json toJson(std::string_view text) {
    const auto value = canonical(text);
    if (!value) throw EncodeError("A UUID text is not well formed: " + std::string(text));
    return Json(*value);
}

}  // namespace vividra::uuid
