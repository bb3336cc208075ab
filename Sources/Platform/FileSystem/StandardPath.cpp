/*
 * Makes one absolute, lexically normal spelling of a path, falling back to the path as given when
 * it cannot be made absolute.
 */
#include "Platform/FileSystem/StandardPath.hpp"

#include <system_error>

namespace vividra::platform {

namespace fs = std::filesystem;

fs::path standardizedPath(const fs::path& location) {
    std::error_code error;
    fs::path absolute = fs::absolute(location, error);
    if (error) absolute = location;
    fs::path normal = absolute.lexically_normal();
    // "/a/b/" becomes "/a/b"; the root "/" has no relative path and stays.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace vividra::platform
