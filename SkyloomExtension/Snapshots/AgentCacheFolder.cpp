#include "SkyloomExtension/Snapshots/AgentCacheFolder.hpp"

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vividra::extension::agentCacheFolder {

namespace fs = std::filesystem;

namespace {

// The names of an absolute path's components ("." and empty ones dropped); none when one
// of them is "..", which would need the file system to say where it leads.
std::optional<std::vector<std::string>> components(const fs::path& path) {
    std::vector<std::string> names;
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") return std::nullopt;
        names.push_back(name);
    }
    return names;
}

// The components of `path` below `base`, at least one; none when `path` is not inside it.
std::optional<std::vector<std::string>> below(const std::vector<std::string>& path, const fs::path& base) {
    const auto baseNames = components(base);
    if (!base.is_absolute() || !baseNames || baseNames->size() >= path.size()) return std::nullopt;
    for (std::size_t index = 0; index < baseNames->size(); ++index)
        if ((*baseNames)[index] != path[index]) return std::nullopt;
    return std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(baseNames->size()), path.end());
}

}  // namespace

std::optional<platform::FolderHandle> open(const fs::path& folder, const fs::path& root, ExtensionLog& log) {
    const auto refuse = [&](const char* reason) -> std::optional<platform::FolderHandle> {
        log.write("  [BMPCache] Ignoring cache folder " + folder.string() + ": " + reason);
        return std::nullopt;
    };
    if (!folder.is_absolute()) return refuse("not an absolute path");
    const auto names = components(folder);
    if (!names) return refuse("not a plain path");

    fs::path base = root;
    auto inside = below(*names, root);
    if (!inside) {
        std::error_code error;
        base = fs::canonical(root, error);
        if (!error) inside = below(*names, base);
    }
    if (!inside) return refuse("outside the agent's cache");

    try {
        auto handle = platform::FolderHandle::open(base, false);
        for (const auto& name : *inside) handle = handle.folder(name, false);
        struct stat status {};
        if (::fstat(handle.descriptor().get(), &status) != 0 || status.st_uid != ::geteuid())
            return refuse("not a folder of this user");
        return handle;
    } catch (const fs::filesystem_error&) {
        return refuse("a link or no folder");
    }
}

}  // namespace vividra::extension::agentCacheFolder
