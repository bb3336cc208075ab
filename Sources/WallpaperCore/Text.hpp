#pragma once
// Unicode helpers over UTF-8 text.

#include <cstddef>
#include <string_view>

namespace vividra::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Number of user-perceived characters (extended grapheme clusters). Ill-formed
// bytes count as one character each.
std::size_t characterCount(std::string_view utf8);

}  // namespace vividra::text
