#pragma once
// Whole-file reading and atomic replacement. Errors are std::filesystem::filesystem_error.

#include <filesystem>
#include <string>
#include <string_view>

namespace vividra::platform::files {

// The whole content of a regular file (links followed). Anything else (a FIFO, a
// socket, a device, a folder) is refused at once with EINVAL (EISDIR for a folder):
// the file is opened without blocking, so a FIFO without a writer never holds the caller.
std::string read(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that readers see either the old or the new
// content, never a mix: a temporary file in the same folder, written and synced,
// then renamed over the target (and the folder synced). The temporary file is
// hidden (".<name>.<16 hex digits>.tmp") and locked while its writer lives.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that writers of `path` killed before their rename left
// behind. A temporary file whose writer is still running stays (its lock is held).
// Failures are ignored.
void removeLeftovers(const std::filesystem::path& path);

}  // namespace vividra::platform::files
