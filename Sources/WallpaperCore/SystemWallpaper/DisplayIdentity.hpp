#pragma once
// The key under which a display's wallpaper is recorded, shared by the application (its
// saved assignments, the desktop configuration) and the extension (which reads them back).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vividra::DisplayIdentity {

// The display UUID of a monitor from its EDID: a name-based UUID of the 128-byte base
// block (which holds the maker, product and serial numbers); none for an EDID that is
// shorter or lacks the EDID header.
std::optional<std::string> uuid(std::string_view edid);

// The display's UUID when it has one, else "display-" and the number of its RandR output
// ("display-0" for a screen that reports none).
std::string key(std::uint32_t number, const std::optional<std::string>& uuid);

}  // namespace vividra::DisplayIdentity
