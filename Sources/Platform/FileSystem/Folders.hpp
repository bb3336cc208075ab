#pragma once
// The user's standard folders, after the XDG base-directory rules.

#include <filesystem>
#include <string>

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

// A folder of the user's own for sockets, locks and other runtime files:
// "$XDG_RUNTIME_DIR/<name>" when that variable holds an absolute path, else
// "<name>-<uid>" in the temporary folder.
std::filesystem::path runtimeFolder(const std::string& name);

// Makes `folder` (mode 0700, its parents as needed) unless it exists, and says whether it
// is now a folder of this user and not a link: one in a shared temporary folder could
// have been planted by someone else. Never throws.
bool ensurePrivateFolder(const std::filesystem::path& folder) noexcept;

}  // namespace vividra::platform::folders
