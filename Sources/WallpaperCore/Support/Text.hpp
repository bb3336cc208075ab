#pragma once
// Unicode helpers over UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace vividra::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Number of user-perceived characters (extended grapheme clusters). Ill-formed
// bytes count as one character each.
std::size_t characterCount(std::string_view utf8);

// characterCount(utf8) <= limit, without counting a text whose bytes already fit.
bool hasAtMostCharacters(std::string_view utf8, std::size_t limit);

// True when every byte is below 0x80 (the empty text included).
bool isAscii(std::string_view bytes);

// True when every user-perceived character is numeric: its first code point has a
// Unicode numeric type (the digits of every script, also "½" or "Ⅻ"). True for the
// empty text; false for ill-formed bytes.
bool isNumeric(std::string_view utf8);

// True when `offset` lies between two user-perceived characters of the text (0 and
// the text's length always do).
bool isCharacterBoundary(std::string_view utf8, std::size_t offset);

// The text with every ill-formed byte sequence replaced by U+FFFD; well-formed text
// is returned unchanged.
std::string repairedUtf8(std::string_view bytes);

// Canonical composition (NFC). ASCII text is returned unchanged without any
// Unicode work; ill-formed bytes become U+FFFD.
std::string nfc(std::string_view utf8);

// Full Unicode lower-case mapping, the same in every locale ("ÀB" -> "àb"). ASCII text
// is lowered byte by byte; ill-formed bytes become U+FFFD.
std::string lowercased(std::string_view utf8);

// The first `count` user-perceived characters of the text (all of it when shorter).
std::string_view prefixCharacters(std::string_view utf8, std::size_t count);

}  // namespace vividra::text
