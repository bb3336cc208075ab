#pragma once
// UUID texts: the standard 36-character form, written in upper case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra::uuid {

// A new random (version 4) UUID, e.g. "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C".
std::string random();

// A name-based UUID (version 8, RFC 9562): the first 16 bytes of the SHA-256 digest of
// `name` with the version and variant bits set. Equal names give equal UUIDs.
std::string named(std::string_view name);

// The 36-character upper-case text of 16 bytes, as they stand.
std::string text(const std::array<std::uint8_t, 16>& bytes);

// The upper-case form of a UUID text in either case; nullopt when the text is not
// 8-4-4-4-12 hexadecimal digits.
std::optional<std::string> canonical(std::string_view text);

inline bool isValid(std::string_view text) { return canonical(text).has_value(); }

// JSON form: a string, read in either case and kept in upper case. A key that is
// missing or null gives nullopt; any other value than a UUID text throws DecodeError.
std::optional<std::string> optionalFromJson(const Json& object, std::string_view key);
// The same, for a key that must be present and not null.
std::string requiredFromJson(const Json& object, std::string_view key);
// The upper-case text; throws EncodeError for a text that is not a UUID, so that
// nothing is written that could not be read back.
Json toJson(std::string_view text);

}  // namespace vividra::uuid
