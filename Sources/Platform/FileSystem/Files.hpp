#pragma once
// Whole-file reading and atomic replacement. Errors are std::filesystem::filesystem_error.

#include <filesystem>
#include <string>
#include <string_view>

namespace vividra::platform::files {

// The whole content of a file.
std::string read(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that readers see either the old or the new
// content, never a mix: a temporary file in the same folder, written and synced,
// then renamed over the target (and the folder synced).
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vividra::platform::files
