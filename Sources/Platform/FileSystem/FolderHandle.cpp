/*
 * Wraps an open folder descriptor and its path, and performs operations relative to the descriptor
 * with the *at calls, so moving or replacing the folder's path after the open does not redirect
 * them; the path only names entries in errors. Entry names must be one component, checked by
 * entryName or, in removeAll, by the same rules. Entries inside the folder are opened without
 * following a link at their name, and opened files are checked to be regular through fstat on
 * their descriptor. Failures throw std::filesystem::filesystem_error, except in removeAll, which
 * ignores them.
 */
#include "Platform/FileSystem/FolderHandle.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"

namespace vividra::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// O_NOFOLLOW makes a link at the name fail the open instead of leading elsewhere.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void writeAll(int file, std::string_view bytes, const fs::path& path) {
    // Continues after short writes and EINTR until every byte is written.
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

// A folder nested deeper than this is left in place by removeAll: no folder this
// layer makes comes near it, and the walk holds one descriptor per level.
constexpr int removalDepth = 32;

void removeEntry(int parent, const char* name, int depth) noexcept {
    struct stat status {};
    // Links are not followed, so a link, even one to a folder, is unlinked itself and its target
    // is left untouched.
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    // Example: the entry given to removeAll is depth 0. A folder at depth 32 is never opened, so
    // its rmdir fails when it has content, and every folder above it stays as well.
    if (depth < removalDepth) {
        const int folder = ::openat(parent, name, folderFlags);
        if (folder >= 0) {
            if (DIR* listing = ::fdopendir(folder)) {  // owns `folder` from here on
                while (const dirent* entry = ::readdir(listing)) {
                    const std::string_view child = entry->d_name;
                    if (child == "." || child == "..") continue;
                    // Entries are removed while the listing is read. Every failure is silent and
                    // leaves that entry in place.
                    removeEntry(::dirfd(listing), entry->d_name, depth + 1);
                }
                ::closedir(listing);
            } else {
                ::close(folder);
            }
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

FolderHandle FolderHandle::open(const fs::path& path, bool create) {
    // create_directories may throw its own filesystem_error. The open below follows links, unlike
    // the opens of entries inside a handle.
    if (create) fs::create_directories(path);
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) fail("cannot open folder", path, errno);
    return FolderHandle(std::move(folder), path);
}

std::string FolderHandle::entryName(std::string_view name) const {
    // A NUL would cut the name short at c_str, and '/', '.' or '..' would leave the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        fail("not an entry name", path_ / std::string(name), EINVAL);
    }
    return std::string(name);
}

FolderHandle FolderHandle::folder(std::string_view name, bool create) const {
    const std::string entry = entryName(name);
    const fs::path path = path_ / entry;
    // EEXIST is accepted whatever the entry is, and a non-folder there then fails the open below.
    if (create && ::mkdirat(folder_.get(), entry.c_str(), 0755) != 0 && errno != EEXIST) {
        fail("cannot create folder", path, errno);
    }
    FileDescriptor folder(::openat(folder_.get(), entry.c_str(), folderFlags));
    if (!folder.isOpen()) fail("cannot open folder", path, errno);
    return FolderHandle(std::move(folder), path);
}

FolderHandle FolderHandle::ownFolder(std::string_view name) const {
    const std::string entry = entryName(name);
    const fs::path path = path_ / entry;
    // A few rounds, should another program put something at the name between the steps.
    for (int round = 0; round < 4; ++round) {
        if (::mkdirat(folder_.get(), entry.c_str(), 0755) != 0 && errno != EEXIST) {
            fail("cannot create folder", path, errno);
        }
        // Never waits: anything but a folder (a FIFO too) fails the open at once.
        FileDescriptor folder(::openat(folder_.get(), entry.c_str(), folderFlags | O_NONBLOCK));
        if (folder.isOpen()) return FolderHandle(std::move(folder), path);
        // ENOTDIR or ELOOP: a link, a file or a special file; ENOENT: gone meanwhile.
        if (errno != ENOTDIR && errno != ELOOP && errno != ENOENT) fail("cannot open folder", path, errno);
        struct stat status {};
        // A regular file is reported, not removed. Links and special files are unlinked, and the
        // next round makes the folder again.
        if (::fstatat(folder_.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            fail("cannot create the folder, a file of that name is in its place", path, EEXIST);
        }
        // EISDIR means a folder appeared after the open failed, and ENOENT that the entry is gone.
        // Either way the next round opens or makes it.
        if (::unlinkat(folder_.get(), entry.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
            fail("cannot replace entry", path, errno);
        }
    }
    // All four rounds found something other than a folder at the name.
    fail("cannot create folder", path, ENOTDIR);
}

std::vector<std::string> FolderHandle::entries() const {
    // A description of its own, so listings never share a read position.
    const int listed = ::openat(folder_.get(), ".", folderFlags);
    if (listed < 0) fail("cannot list folder", path_, errno);
    // On success the listing owns `listed`, and closedir closes it. On failure it is closed here,
    // with errno saved first.
    DIR* listing = ::fdopendir(listed);
    if (!listing) {
        const int error = errno;
        ::close(listed);
        fail("cannot list folder", path_, error);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    // Names come in the order readdir returns them, unsorted and without '.' and '..'.
    return names;
}

bool FolderHandle::contains(std::string_view name) const {
    struct stat status {};
    // Links are not followed, so a link whose target is missing still counts as present.
    return ::fstatat(folder_.get(), entryName(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderHandle::containsFile(std::string_view name) const {
    struct stat status {};
    return ::fstatat(folder_.get(), entryName(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

bool FolderHandle::containsLink(std::string_view name) const {
    struct stat status {};
    return ::fstatat(folder_.get(), entryName(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

std::string FolderHandle::read(std::string_view name, std::size_t limit) const {
    const std::string entry = entryName(name);
    const fs::path path = path_ / entry;
    // A link at the name fails the open with ELOOP. O_NONBLOCK keeps a FIFO from blocking before
    // the type check refuses it.
    const FileDescriptor file(::openat(folder_.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) fail("cannot open file", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("cannot read file", path, errno);
    if (!S_ISREG(status.st_mode)) fail("not a regular file", path, EINVAL);
    // Refused by the stated size before any read, and readToEnd also stops growth past `limit`.
    if (static_cast<std::uint64_t>(status.st_size) > limit) fail("file too large", path, EFBIG);
    return files::readToEnd(file, path, limit);
}

FileDescriptor FolderHandle::openForWriting(std::string_view name, bool append, bool create) const {
    const std::string entry = entryName(name);
    const fs::path path = path_ / entry;
    // Without `create` a missing file fails with ENOENT. With it, an existing file is opened
    // rather than refused.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0) | (create ? O_CREAT : 0);
    FileDescriptor file(::openat(folder_.get(), entry.c_str(), flags, 0644));
    if (!file.isOpen()) {
        // A FIFO without a reader refuses a non-blocking writer with ENXIO.
        fail("cannot open file", path, errno == ENXIO ? EINVAL : errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("cannot open file", path, errno);
    if (!S_ISREG(status.st_mode)) fail("not a regular file", path, EINVAL);
    // Writes to a regular file never wait on a reader; the flag is dropped all the same.
    ::fcntl(file.get(), F_SETFL, append ? O_APPEND : 0);
    // Truncation comes only after the type check, so this function empties nothing but a regular
    // file.
    if (!append && ::ftruncate(file.get(), 0) != 0) fail("cannot write file", path, errno);
    return file;
}

void FolderHandle::writeNew(std::string_view name, std::string_view bytes) const {
    const std::string entry = entryName(name);
    const fs::path path = path_ / entry;
    // O_EXCL fails with EEXIST whenever the name is taken, a link included, so no existing entry
    // is written through.
    const FileDescriptor file(
        ::openat(folder_.get(), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isOpen()) fail("cannot create file", path, errno);
    writeAll(file.get(), bytes, path);
    if (::fsync(file.get()) != 0) fail("cannot sync file", path, errno);
}

void FolderHandle::writeAtomically(std::string_view name, std::string_view bytes, bool replace) const {
    // The name is checked here and again by files::writeAtomically, which makes its temporary file
    // in this same folder.
    files::writeAtomically(folder_, path_, entryName(name), bytes, replace);
}

void FolderHandle::copyFile(const fs::path& source, std::string_view name, const std::stop_token& stop) const {
    const std::string entry = entryName(name);
    const fs::path path = path_ / entry;
    // Opened without blocking, so that a FIFO in place of the source fails at once.
    const FileDescriptor input = files::openRegular(source);
    const FileDescriptor output(
        ::openat(folder_.get(), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!output.isOpen()) fail("cannot create file", path, errno);

    std::vector<char> buffer(1 << 20);
    for (;;) {
        // Cancellation is checked before each 1 MiB read. A cancelled or failed copy leaves the
        // partly written output under `name`.
        checkCancellation(stop);
        const ssize_t count = ::read(input.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", source, errno);
        }
        if (count == 0) break;
        writeAll(output.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)), path);
    }
    if (::fsync(output.get()) != 0) fail("cannot sync file", path, errno);
}

void FolderHandle::move(std::string_view from, std::string_view to) const {
    const std::string source = entryName(from);
    const std::string target = entryName(to);
    if (::renameat2(folder_.get(), source.c_str(), folder_.get(), target.c_str(), RENAME_NOREPLACE) == 0) return;
    // Only EINVAL means the file system lacks the no-replace rename. Any other error, EEXIST
    // included, is reported.
    if (errno != EINVAL) fail("cannot move into place", path_ / target, errno);
    // A file system without the no-replace rename: a plain one once the name is free.
    struct stat status {};
    // Any entry at the target, a dangling link too, refuses the move with EEXIST.
    if (::fstatat(folder_.get(), target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        fail("cannot move into place", path_ / target, EEXIST);
    }
    if (::renameat(folder_.get(), source.c_str(), folder_.get(), target.c_str()) != 0) {
        fail("cannot move into place", path_ / target, errno);
    }
}

void FolderHandle::replace(std::string_view from, std::string_view to) const {
    const std::string source = entryName(from);
    const std::string target = entryName(to);
    // Unlike move, this replaces an entry at `to`, and the folder sync after it is not checked.
    if (::renameat(folder_.get(), source.c_str(), folder_.get(), target.c_str()) != 0) {
        fail("cannot move into place", path_ / target, errno);
    }
    // The new name survives a crash once the folder is on disk.
    ::fsync(folder_.get());
}

void FolderHandle::removeAll(std::string_view name) const noexcept {
    // Applies the same name rules as entryName without throwing, since the function is noexcept. A
    // bad name removes nothing.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return;
    removeEntry(folder_.get(), std::string(name).c_str(), 0);
}

}  // namespace vividra::platform
