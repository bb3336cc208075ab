#pragma once
// A folder held open, for work inside folders that another program can write too (the
// extension's container): every name is looked up in the held folder itself, and no
// symbolic link inside it is followed, so a link planted there (or a folder swapped for
// one meanwhile) never sends a read or a write elsewhere. Errors are
// std::filesystem::filesystem_error with the system's error code; a link where a folder
// or file is expected fails with ELOOP or ENOTDIR.

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileSystem/FileDescriptor.hpp"

namespace vividra::platform {

class FolderHandle {
public:
    // Opens the folder at `path`, made first with its missing parents when `create`.
    // Links on the way to it are followed: the path is the caller's own.
    static FolderHandle open(const std::filesystem::path& path, bool create);

    FolderHandle(FolderHandle&&) noexcept = default;
    FolderHandle& operator=(FolderHandle&&) noexcept = default;

    const std::filesystem::path& path() const { return path_; }
    const FileDescriptor& descriptor() const { return folder_; }

    // The folder `name` inside this one, made first when `create` and missing.
    FolderHandle folder(std::string_view name, bool create) const;
    // The folder `name` inside this one as a real folder of its own: a folder there is
    // kept as it is; a link (dangling or not), a FIFO, a socket or a device, which hold no
    // data of their own, is removed and a new empty folder (0755) made in its place, as
    // when the name is missing. A regular file there is someone's data: it stays as it is
    // and the call fails with EEXIST, as making a folder over it does.
    FolderHandle ownFolder(std::string_view name) const;

    // The names of the entries (hidden ones included, without "." and ".."), in the
    // order the file system lists them.
    std::vector<std::string> entries() const;
    // Whether anything (a dangling link too) has the name `name`.
    bool contains(std::string_view name) const;
    // Whether `name` is a regular file (not a link to one).
    bool containsFile(std::string_view name) const;
    // Whether `name` is a symbolic link (to anything, or dangling).
    bool containsLink(std::string_view name) const;

    // The content of the regular file `name`; EFBIG when it holds more than `limit`
    // bytes, EINVAL when it is no regular file (opened without blocking).
    std::string read(std::string_view name, std::size_t limit) const;
    // The regular file `name` opened for writing, without blocking and without following
    // a link: made first (0644) when `create` and missing; with `append` every write goes
    // to its end, else its content is cut to nothing once it is known to be a regular
    // file. A link at `name` fails with ELOOP, a folder with EISDIR, a FIFO, socket or
    // device with EINVAL (a FIFO is never waited on).
    FileDescriptor openForWriting(std::string_view name, bool append, bool create) const;
    // Creates the file `name`, which must not exist yet, with `bytes`, flushed to disk.
    void writeNew(std::string_view name, std::string_view bytes) const;
    // Replaces (or with `replace` false, creates) `name` atomically: files::writeAtomically.
    void writeAtomically(std::string_view name, std::string_view bytes, bool replace = true) const;
    // Copies the regular file `source` (a path of the caller's) to the new file `name`,
    // flushed to disk. Throws platform::Cancelled when `stop` fires between chunks.
    void copyFile(const std::filesystem::path& source, std::string_view name, const std::stop_token& stop) const;
    // Renames the entry `from` to `to`; fails with EEXIST when `to` is taken.
    void move(std::string_view from, std::string_view to) const;
    // Renames the entry `from` to `to` in one step, replacing what is at `to` (a link
    // there is replaced, never followed; a folder there fails), then syncs the folder.
    void replace(std::string_view from, std::string_view to) const;
    // Removes `name` with everything inside it, links as links; errors are ignored.
    void removeAll(std::string_view name) const noexcept;

private:
    FolderHandle(FileDescriptor folder, std::filesystem::path path)
        : folder_(std::move(folder)), path_(std::move(path)) {}

    // `name` as a single entry name; EINVAL for "", ".", ".." or a name with "/".
    std::string entryName(std::string_view name) const;

    FileDescriptor folder_;
    std::filesystem::path path_;
};

}  // namespace vividra::platform
