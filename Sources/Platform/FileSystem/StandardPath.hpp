#pragma once
// The standardized form of a file path: the one spelling under which two ways of
// writing the same location compare equal.

#include <filesystem>

namespace vividra::platform {

// The absolute form (relative paths are taken from the current folder) with repeated
// separators and "." components removed and ".." components resolved, without a
// trailing separator. Purely lexical: links are not followed and the file need not exist.
std::filesystem::path standardizedPath(const std::filesystem::path& location);

}  // namespace vividra::platform
