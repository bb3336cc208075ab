#pragma once
// UUID texts: the standard 36-character form, written in upper case.

#include <optional>
#include <string>
#include <string_view>

namespace vividra::uuid {

// A new random (version 4) UUID, e.g. "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C".
std::string random();

// The upper-case form of a UUID text in either case; nullopt when the text is not
// 8-4-4-4-12 hexadecimal digits.
std::optional<std::string> canonical(std::string_view text);

inline bool isValid(std::string_view text) { return canonical(text).has_value(); }

}  // namespace vividra::uuid
