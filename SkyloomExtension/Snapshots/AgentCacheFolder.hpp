#pragma once
// The cache folder the agent names in its acquire requests, opened only when it is a
// folder of this user inside the agent's cache root, reached from that root without
// following any link: the name comes in a socket message, and the still cache lists,
// removes and writes there, all through the one descriptor opened here.

#include <filesystem>
#include <optional>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension::agentCacheFolder {

// `folder` held open (O_DIRECTORY | O_NOFOLLOW on every step below `root`) when it is an
// absolute path without ".." that lies strictly inside `root` (as written, or as the root
// resolves) and names a folder that this user owns. Any other path is none, with the line
// "  [BMPCache] Ignoring cache folder <path>: <reason>" in `log`. The root's own path is
// the user's configuration: links in it are followed.
std::optional<platform::FolderHandle> open(const std::filesystem::path& folder, const std::filesystem::path& root,
                                           ExtensionLog& log);

}  // namespace vividra::extension::agentCacheFolder
