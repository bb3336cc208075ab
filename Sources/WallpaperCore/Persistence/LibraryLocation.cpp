/*
 * Decides whether a folder can serve as the library, and finds one at start. Saved locations need
 * only a readable "Media" folder. Folders found above anchors must also pass an ownership and
 * permission check on both the folder and its "Media".
 */
#include "WallpaperCore/Persistence/LibraryLocation.hpp"

#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem/StandardPath.hpp"

namespace vividra::LibraryLocation {

namespace fs = std::filesystem;

bool isUsable(const fs::path& folder) {
    const fs::path media = folder / "Media";
    std::error_code error;
    return fs::is_directory(media, error) && ::access(media.c_str(), R_OK) == 0;
}

namespace {

bool trustedOwnerAndMode(const struct stat& status) {
    // The owner must be the effective user or root (uid 0), and no group-write or other-write bit
    // may be set.
    const bool owner = status.st_uid == ::geteuid() || status.st_uid == 0;
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The entry itself (a link as a link) and what it leads to.
bool isTrustedEntry(const fs::path& path) {
    struct stat entry {};
    struct stat target {};
    // Both calls must succeed, so a link whose target is missing is untrusted.
    if (::lstat(path.c_str(), &entry) != 0 || ::stat(path.c_str(), &target) != 0) return false;
    // A link's own mode bits mean nothing; its owner does.
    if (S_ISLNK(entry.st_mode) && entry.st_uid != ::geteuid() && entry.st_uid != 0) return false;
    return trustedOwnerAndMode(target);
}

}  // namespace

bool isTrustworthy(const fs::path& folder) { return isTrustedEntry(folder) && isTrustedEntry(folder / "Media"); }

std::optional<fs::path> discover(const std::vector<fs::path>& saved, const std::vector<fs::path>& anchors) {
    std::set<std::string> examined;
    // Records the path; true when it was not examined before and is usable.
    const auto examine = [&](const fs::path& candidate) {
        return examined.insert(candidate.string()).second && isUsable(candidate);
    };

    for (const auto& location : saved) {
        const fs::path folder = platform::standardizedPath(location);
        if (examine(folder)) return folder;
    }
    for (const auto& anchor : anchors) {
        fs::path current = platform::standardizedPath(anchor);
        for (int level = 0; level < anchorLevels; ++level) {
            const fs::path candidate = current / libraryFolderName;
            // A usable candidate that fails the trust check stays recorded as examined, so the
            // same path reached from a later anchor is skipped.
            if (examine(candidate) && isTrustworthy(candidate)) return candidate;
            const fs::path parent = current.parent_path();
            // The root is its own parent: for anchor "/a/b" the candidates are "/a/b/<name>",
            // "/a/<name>" and "/<name>", only three of the six levels.
            if (parent == current) break;
            current = parent;
        }
    }
    return std::nullopt;
}

}  // namespace vividra::LibraryLocation
