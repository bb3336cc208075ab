/*
 * Finds a library folder by checking saved locations, then a fixed folder name in each anchor and
 * the folders above it. A folder counts when its "Media" subfolder is a readable directory. Paths
 * are normalized before checking, and each distinct path string is checked at most once.
 */
#include "WallpaperCore/LibraryLocation.hpp"

#include <set>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vividra::LibraryLocation {

namespace fs = std::filesystem;

namespace {

// The absolute form with "." and ".." components resolved (lexically: links are not
// followed) and without a trailing separator.
fs::path standardized(const fs::path& location) {
    std::error_code error;
    fs::path absolute = fs::absolute(location, error);
    // When the absolute form cannot be built, the path is kept as given and normalized as it
    // stands.
    if (error) absolute = location;
    fs::path normal = absolute.lexically_normal();
    // "/a/b/" normalizes to "/a/b/" with an empty filename, and its parent is "/a/b"; the root "/"
    // has no relative part and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

bool isUsable(const fs::path& folder) {
    const fs::path media = folder / "Media";
    std::error_code error;
    return fs::is_directory(media, error) && ::access(media.c_str(), R_OK) == 0;
}

std::optional<fs::path> discover(const std::vector<fs::path>& saved, const std::vector<fs::path>& anchors) {
    std::set<std::string> examined;
    // Records the path; true when it was not examined before and is usable.
    const auto examine = [&](const fs::path& candidate) {
        return examined.insert(candidate.string()).second && isUsable(candidate);
    };

    for (const auto& location : saved) {
        const fs::path folder = standardized(location);
        if (examine(folder)) return folder;
    }
    for (const auto& anchor : anchors) {
        fs::path current = standardized(anchor);
        for (int level = 0; level < anchorLevels; ++level) {
            const fs::path candidate = current / libraryFolderName;
            if (examine(candidate)) return candidate;
            const fs::path parent = current.parent_path();
            if (parent == current) break;
            current = parent;
        }
    }
    return std::nullopt;
}

}  // namespace vividra::LibraryLocation
