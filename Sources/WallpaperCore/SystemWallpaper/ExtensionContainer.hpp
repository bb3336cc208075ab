#pragma once
// Where the application finds the wallpaper extension's container: its Documents folder
// under the user's home, where the shared desktop configuration and the video library live.

#include <filesystem>
#include <string_view>

namespace vividra::ExtensionContainer {

// Relative to the user's home folder.
inline constexpr std::string_view documentsPath = "Library/Containers/vov.azizid.Adarevo.extension/Data/Documents";

// The home folder (platform::folders::home()) followed by `documentsPath`.
std::filesystem::path documents();

}  // namespace vividra::ExtensionContainer
