#pragma once
// Where the wallpaper agent keeps its caches: the root under which lie the cache folders it
// hands each extension with its acquire requests.

#include <filesystem>
#include <string_view>

namespace vividra::kit {

inline constexpr std::string_view agentCacheFolderName = "WallpaperAgent";

// "WallpaperAgent" in $XDG_CACHE_HOME (when absolute), else in ~/.cache.
std::filesystem::path agentCacheRoot();

}  // namespace vividra::kit
