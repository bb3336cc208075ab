#pragma once
// Whole-file reading and atomic replacement. Errors are std::filesystem::filesystem_error.

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/FileSystem/FileDescriptor.hpp"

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

// The same inside a folder held open as `folder` (`folderPath` names it in errors):
// `name` is one file name, and the temporary file is made and renamed inside that very
// folder, so no link on the way to it is followed and a link at `name` is replaced, not
// written through. With `replace` false an entry already at `name` stays and the write
// fails with EEXIST (the new content still appears whole or not at all).
void writeAtomically(const FileDescriptor& folder, const std::filesystem::path& folderPath, std::string_view name,
                     std::string_view bytes, bool replace = true);

// Removes the temporary files that writers of `path` killed before their rename left
// behind. A temporary file whose writer is still running stays (its lock is held).
// Failures are ignored.
void removeLeftovers(const std::filesystem::path& path);

}  // namespace vividra::platform::files
