#pragma once
// Whole-file reading and atomic replacement. Errors are std::filesystem::filesystem_error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/FileSystem/FileDescriptor.hpp"

namespace vividra::platform::files {

// One version of one file: its inode, size and modification and status-change times
// (nanoseconds). A file replaced by rename, or written, truncated, re-linked or chmod-ed
// in place, no longer matches the version taken before.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const FileVersion&) const = default;
};

// The whole content of a regular file (links followed). Anything else (a FIFO, a
// socket, a device, a folder) is refused at once with EINVAL (EISDIR for a folder):
// the file is opened without blocking, so a FIFO without a writer never holds the caller.
std::string read(const std::filesystem::path& path);

// The rest of an open file, read to its end; more than `limit` bytes fail with EFBIG
// ("file too large"). `path` names the file in errors.
std::string readToEnd(const FileDescriptor& file, const std::filesystem::path& path,
                      std::size_t limit = static_cast<std::size_t>(-1));

// Replaces `path` with `bytes` so that readers see either the old or the new
// content, never a mix: a temporary file in the same folder, written and synced,
// then renamed over the target (and the folder synced). The temporary file is
// hidden (".<name>.<16 hex digits>.tmp") and locked while its writer lives. Returns the
// version of the file written, taken from the written file itself.
FileVersion writeAtomically(const std::filesystem::path& path, std::string_view bytes);

// The same inside a folder held open as `folder` (`folderPath` names it in errors):
// `name` is one file name, and the temporary file is made and renamed inside that very
// folder, so no link on the way to it is followed and a link at `name` is replaced, not
// written through. With `replace` false an entry already at `name` stays and the write
// fails with EEXIST (the new content still appears whole or not at all).
FileVersion writeAtomically(const FileDescriptor& folder, const std::filesystem::path& folderPath,
                            std::string_view name, std::string_view bytes, bool replace = true);

// Makes `target` a second name of the file at `source`, replacing `target` atomically
// (a hidden temporary link renamed over it), but only while `source` is still the
// version `expected` (a link at `source` is not followed). False, with nothing changed,
// when it is not or when the link cannot be made (another file system, no hard links,
// a folder at `target`): the caller then writes a copy. Since every writer here
// replaces files by rename, a file with two names never changes under either. The
// folder is not synced: a crash may leave `target` as it was before.
bool linkAtomically(const std::filesystem::path& source, const FileVersion& expected,
                    const std::filesystem::path& target);

// Removes the temporary files that writers of `path` killed before their rename left
// behind. A temporary file whose writer is still running stays (its lock is held).
// Failures are ignored.
void removeLeftovers(const std::filesystem::path& path);

}  // namespace vividra::platform::files
