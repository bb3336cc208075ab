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

std::filesystem::path configHome() {
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr) {
        const fs::path path(value);
        if (path.is_absolute()) return path;
    }
    return home() / ".config";
}

}  // namespace vividra::platform::folders
