#pragma once
// The names of the application's own data folders inside the user's Application Support
// folder: the normal build's and the review build's.

#include <string_view>

namespace vividra {

inline constexpr std::string_view defaultDataFolderName = "Skyloom";
inline constexpr std::string_view reviewDataFolderName = "Skyloom Preview";

}  // namespace vividra
