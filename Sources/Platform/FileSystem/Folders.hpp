#pragma once
// The user's standard folders, after the XDG base-directory rules.

#include <filesystem>

namespace vividra::platform::folders {

// $HOME, else the home folder of the user's password entry.
std::filesystem::path home();

// $XDG_CONFIG_HOME when it holds an absolute path (a relative one is ignored, as the
// XDG rules ask), else home() + ".config".
std::filesystem::path configHome();

// $XDG_DATA_HOME when it holds an absolute path, else home() + ".local/share": the
// folder that holds the application's own data folder.
std::filesystem::path dataHome();

// $XDG_CACHE_HOME when it holds an absolute path, else home() + ".cache".
std::filesystem::path cacheHome();

}  // namespace vividra::platform::folders
