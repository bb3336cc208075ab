/*
 * Reads whole files through descriptors and replaces files atomically. Every open checks the type
 * of what it opened with fstat on the descriptor, so the check applies to the file actually
 * reached and not to a name that may change. Writers create a hidden, randomly named temporary
 * file in the target's folder, hold an flock on it, write and sync it, and rename it into place.
 * removeLeftovers deletes only temporaries whose lock is free, and FileVersion, built from the
 * same stat fields, lets linkAtomically tell whether a file is still the one a caller saw.
 */
#include "Platform/FileSystem/Files.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem/FileDescriptor.hpp"

namespace vividra::platform::files {

namespace fs = std::filesystem;

namespace {

// Wraps an errno value in std::filesystem's error type, so every failure here is of the same type.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A name no other writer picks: 16 random hexadecimal digits.
std::string randomSuffix() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Each draw gives its low 16 bits as four hex digits, lowest first, and four draws make
        // the 16 digits.
        auto bits = source();
        for (int j = 0; j < 4; ++j, bits >>= 4) text.push_back(digits[bits & 0xF]);
    }
    return text;
}

constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::size_t randomSuffixLength = 16;

// The hidden name of a temporary file of `path`, without its random part:
// ".<name>." (the random digits and ".tmp" follow).
std::string temporaryPrefix(const fs::path& path) { return "." + path.filename().string() + "."; }

bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(temporarySuffix)) return false;
    // Example: with prefix ".a.json.", the name ".a.json.0123456789abcdef.tmp" matches, while
    // uppercase digits do not. When prefix and suffix overlap, the count wraps, substr keeps less
    // than four characters, and the length test fails.
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - temporarySuffix.size());
    return digits.size() == randomSuffixLength &&
           digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

FileVersion versionOf(const struct stat& status) {
    const auto nanoseconds = [](const timespec& time) {
        // Seconds and nanoseconds are folded into one count, so two stats compare by plain
        // equality.
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return FileVersion{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                       static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim),
                       nanoseconds(status.st_ctim)};
}

}  // namespace

FileDescriptor openRegular(const fs::path& path, Links links, struct ::stat* status) {
    const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
    // O_NONBLOCK lets a FIFO without a writer open at once, and the type check below then refuses
    // it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
    if (file.get() < 0) fail("cannot open file", path, errno);
    struct stat own {};
    struct stat& taken = status ? *status : own;
    // The status comes from the open descriptor, so a name swapped after the open cannot change
    // what is checked.
    if (::fstat(file.get(), &taken) != 0) fail("cannot read file", path, errno);
    if (S_ISDIR(taken.st_mode)) fail("cannot read file", path, EISDIR);
    if (!S_ISREG(taken.st_mode)) fail("not a regular file", path, EINVAL);
    return file;
}

std::string read(const fs::path& path, std::size_t limit, Links links) {
    struct stat status {};
    const FileDescriptor file = openRegular(path, links, &status);
    // Refused by the size that stat reports, before anything is read. readToEnd also bounds any
    // growth during the read.
    if (static_cast<std::uint64_t>(status.st_size) > limit) fail("file too large", path, EFBIG);
    return readToEnd(file, path, limit);
}

std::string readToEnd(const FileDescriptor& file, const fs::path& path, std::size_t limit) {
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path, errno);
        }
        if (count == 0) return content;
        // Checked before appending. With limit 10, 8 bytes held and 4 more read, the read fails
        // instead of keeping 12 bytes.
        if (content.size() + static_cast<std::size_t>(count) > limit) fail("file too large", path, EFBIG);
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

FileVersion writeAtomically(const fs::path& path, std::string_view bytes) {
    // A bare file name is written in the current folder.
    const fs::path folderPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // O_PATH: creating and renaming entries needs no read permission on the folder.
    const FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) fail("cannot create temporary file", path, errno);
    return writeAtomically(folder, folderPath, path.filename().native(), bytes);
}

FileVersion writeAtomically(const FileDescriptor& folder, const fs::path& folderPath, std::string_view name,
                            std::string_view bytes, bool replace) {
    const std::string target(name);
    const fs::path path = folderPath / target;
    // The name must be one component, so the temporary file and the target both stay inside
    // `folder`.
    if (target.empty() || target == "." || target == ".." || target.find('/') != std::string::npos) {
        fail("not a file name", path, EINVAL);
    }
    std::string temporary;
    int descriptor = -1;
    // Up to eight fresh names are tried while creation collides with an existing entry (EEXIST).
    // Any other error stops the loop at once and is reported with its errno.
    for (int attempt = 0; descriptor < 0 && attempt < 8; ++attempt) {
        temporary = temporaryPrefix(path) + randomSuffix() + std::string(temporarySuffix);
        descriptor = ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    FileDescriptor file(descriptor);
    if (!file.isOpen()) fail("cannot create temporary file", folderPath / temporary, errno);
    // Held until the descriptor closes, also when the process dies: removeLeftovers
    // leaves a locked temporary file alone.
    ::flock(file.get(), LOCK_EX | LOCK_NB);

    // The error is passed in before unlinkat runs, so the removal cannot overwrite the errno that
    // is reported. The temporary name is removed before any failure is thrown.
    auto abandon = [&](const std::string& what, int error) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        fail(what, path, error);
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop continues from the count already
        // written.
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write file", errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(file.get()) != 0) abandon("cannot sync file", errno);
    // Renamed while still open, so the lock covers the name until it is gone.
    if (replace) {
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), target.c_str()) != 0) {
            abandon("cannot replace file", errno);
        }
    } else if (::renameat2(folder.get(), temporary.c_str(), folder.get(), target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the no-replace rename: a new link fails the same way
        // when the name is taken.
        if (errno != EINVAL) abandon("cannot create file", errno);
        // The link gives `target` the temporary file only when the name is free, and fails with
        // EEXIST otherwise. The temporary name is then dropped.
        if (::linkat(folder.get(), temporary.c_str(), folder.get(), target.c_str(), 0) != 0) {
            abandon("cannot create file", errno);
        }
        ::unlinkat(folder.get(), temporary.c_str(), 0);
    }
    // Taken after the rename, which sets the status-change time.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail("cannot read file", path, errno);
    // release keeps the owner from closing the descriptor a second time, and a failing close is
    // reported.
    if (::close(file.release()) != 0) fail("cannot close file", path, errno);

    // Make the rename itself durable.
    const FileDescriptor directory(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or sync the folder is ignored, because the file itself is already synced
    // and in place.
    if (directory.isOpen()) ::fsync(directory.get());
    return versionOf(status);
}

// Example: a caller takes version V of a file and later asks for a second name. If anything wrote
// to, truncated or replaced the source since then, versionOf differs and false is returned before
// any link exists.
bool linkAtomically(const fs::path& source, const FileVersion& expected, const fs::path& target) {
    FileDescriptor file(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (versionOf(status) != expected) return false;
    // The lock is the file's, so it covers the temporary name too: removeLeftovers of
    // `target` leaves the link alone until it is renamed.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path temporary = folder / (temporaryPrefix(target) + randomSuffix() + std::string(temporarySuffix));
    // link works by name, so the name may by now lead to another file. The lstat comparison below
    // catches that.
    if (::link(source.c_str(), temporary.c_str()) != 0) return false;
    // The name linked must still be the file checked, unchanged (the link itself moves
    // only its status-change time).
    struct stat linked {};
    const bool same = ::lstat(temporary.c_str(), &linked) == 0 && linked.st_dev == status.st_dev &&
                      linked.st_ino == status.st_ino && linked.st_size == status.st_size &&
                      linked.st_mtim.tv_sec == status.st_mtim.tv_sec && linked.st_mtim.tv_nsec == status.st_mtim.tv_nsec;
    // On any mismatch or failed rename the temporary link is removed, leaving `target` as it was.
    if (!same || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void removeLeftovers(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    // Iteration stops at the first directory error, leaving later leftovers for another call.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path candidate = entry->path();
        if (!isTemporaryName(candidate.filename().native(), prefix)) continue;
        FileDescriptor file(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        // Opened without following links or blocking. Links, FIFOs and folders that merely match
        // the name are skipped.
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // A writer that still runs holds the lock; one that died released it.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlink(candidate.c_str());
    }
}

void removeIgnoringFailure(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace vividra::platform::files
