#pragma once
// Standard base64 (RFC 4648 alphabet, with '=' padding), decoded strictly: no white
// space, no missing or extra padding, no bits left over in the last character.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vividra::base64 {

std::string encode(std::string_view bytes);
std::string encode(const std::vector<std::uint8_t>& bytes);

// nullopt for anything that is not canonical standard base64.
std::optional<std::string> decode(std::string_view text);

}  // namespace vividra::base64
