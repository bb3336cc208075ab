/*
 * Builds the agent's cache root by joining the platform cache home with "WallpaperAgent".
 */
#include "WallpaperExtensionKit/Runtime/AgentCache.hpp"

#include "Platform/FileSystem/Folders.hpp"

namespace vividra::kit {

std::filesystem::path agentCacheRoot() { return platform::folders::cacheHome() / agentCacheFolderName; }

}  // namespace vividra::kit
