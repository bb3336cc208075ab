#include "Platform/FileSystem/Folders.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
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

std::filesystem::path runtimeFolder(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        const fs::path folder(runtime);
        if (folder.is_absolute()) return folder / name;
    }
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / (name + "-" + std::to_string(::getuid()));
}

bool ensurePrivateFolder(const std::filesystem::path& folder) noexcept {
    try {
        std::error_code error;
        if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) return false;
        return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    } catch (...) {
        return false;
    }
}

}  // namespace vividra::platform::folders
