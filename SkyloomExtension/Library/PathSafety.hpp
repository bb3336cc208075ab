#pragma once
// The checks that guard every path the extension builds from file contents: entry ids,
// single file names and containment in a root folder.

#include <filesystem>
#include <string_view>

namespace vividra::extension::PathSafety {

// True exactly when the text is a UUID: 36 characters, hexadecimal digits of either case
// in groups of 8, 4, 4, 4 and 12 separated by "-".
bool isValidEntryID(std::string_view text);

// True when the text is one harmless path component: not empty, ".", "..", without "/",
// "\" and control characters (below 32, and 127).
bool isSafeComponent(std::string_view text);

// True when `url` lies at or inside `root`, both made absolute, standardised and with
// their links resolved (as far as they exist).
bool contained(const std::filesystem::path& url, const std::filesystem::path& root);

}  // namespace vividra::extension::PathSafety
