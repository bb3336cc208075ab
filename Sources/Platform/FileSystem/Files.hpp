#pragma once
// Whole-file reading and atomic replacement. Errors are std::filesystem::filesystem_error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>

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

// Whether the last component of a path may be a symbolic link to the file meant.
enum class Links { follow, refuse };

// The bound of a read whose document has no tighter one of its own: 64 MiB.
inline constexpr std::size_t defaultReadLimit = std::size_t{64} << 20;

// The open descriptor of the regular file at `path`, opened without blocking, so a FIFO
// without a writer never holds the caller. Anything else (a FIFO, a socket, a device) is
// refused at once with EINVAL, a folder with EISDIR; with `links` refuse, a link at the
// last component with ELOOP. `status` receives the file's status when given.
FileDescriptor openRegular(const std::filesystem::path& path, Links links = Links::follow,
                           struct ::stat* status = nullptr);

// The whole content of the regular file at `path` (opened as openRegular does). A file
// of more than `limit` bytes is refused with EFBIG before anything is read (a huge sparse
// file costs nothing), as is one that grows past it while it is read.
std::string read(const std::filesystem::path& path, std::size_t limit = defaultReadLimit,
                 Links links = Links::follow);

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

// Removes the file at `path`, when there is one; a failure is ignored (for leftovers whose
// removal only tidies up).
void removeIgnoringFailure(const std::filesystem::path& path);

}  // namespace vividra::platform::files
