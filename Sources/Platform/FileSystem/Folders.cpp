#include "Platform/FileSystem/Folders.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace vividra::platform::folders {

namespace fs = std::filesystem;

std::filesystem::path home() {
    if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') return fs::path(value);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return fs::path(found->pw_dir);
    }
    return fs::path("/");
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (a relative one is
// ignored, as the rules ask), else the default below the home folder.
fs::path baseFolder(const char* variable, const fs::path& fallback) {
    if (const char* value = std::getenv(variable); value != nullptr) {
        const fs::path path(value);
        if (path.is_absolute()) return path;
    }
    return home() / fallback;
}

}  // namespace

std::filesystem::path configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path dataHome() {
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path cacheHome() {
    return baseFolder("XDG_CACHE_HOME", ".cache");
}

}  // namespace vividra::platform::folders
