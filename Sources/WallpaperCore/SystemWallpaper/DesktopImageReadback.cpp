// Reading back the desktop picture.
#include "WallpaperCore/SystemWallpaper/DesktopImageReadback.hpp"

#include <system_error>

#include "Platform/FileSystem/StandardPath.hpp"

namespace vividra::DesktopImageReadback {

std::optional<std::filesystem::path> systemDefault(const std::function<bool(const std::string&)>& fileExists) {
    const std::string path(systemDefaultPath);
    // An empty predicate falls back to std::filesystem::exists, using its error_code overload,
    // which does not throw, so an unreadable path counts as absent.
    const bool exists = fileExists ? fileExists(path) : [&] {
        std::error_code error;
        return std::filesystem::exists(path, error);
    }();
    if (!exists) return std::nullopt;
    return std::filesystem::path(path);
}

bool reflectsWrite(const std::filesystem::path& written, const std::optional<std::filesystem::path>& readBack) {
    if (!readBack) return false;
    // Both sides are standardized before comparing, so "/a/./b" written and "/a/b" read back
    // compare equal.
    return platform::standardizedPath(*readBack) == platform::standardizedPath(written);
}

}  // namespace vividra::DesktopImageReadback
