#include "Support/UserFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "Platform/FileSystem/Files.hpp"

namespace vividra::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* content = "A user's notes, not a folder.\n";
// 2001-09-09T01:46:40Z
constexpr time_t pastSeconds = 1'000'000'000;

}  // namespace

UserFile::UserFile(fs::path path) : path_(std::move(path)) {
    fs::create_directories(path_.parent_path());
    platform::files::writeAtomically(path_, content);
    const std::array<timespec, 2> times{timespec{pastSeconds, 0}, timespec{pastSeconds, 0}};
    struct stat status {};
    if (::utimensat(AT_FDCWD, path_.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0 ||
        ::lstat(path_.c_str(), &status) != 0) {
        throw fs::filesystem_error("cannot date the user's file", path_, std::error_code(errno, std::generic_category()));
    }
    inode_ = status.st_ino;
    modified_ = status.st_mtim;
}

bool UserFile::unchanged() const {
    struct stat status {};
    if (::lstat(path_.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_ino != inode_ || status.st_mtim.tv_sec != modified_.tv_sec ||
        status.st_mtim.tv_nsec != modified_.tv_nsec) {
        return false;
    }
    try {
        return platform::files::read(path_) == content;
    } catch (const std::exception&) {
        return false;
    }
}

std::string UserFile::describe() const {
    std::error_code error;
    switch (fs::symlink_status(path_, error).type()) {
        case fs::file_type::not_found: return path_.string() + ": nothing";
        case fs::file_type::directory: return path_.string() + ": a folder";
        case fs::file_type::symlink: return path_.string() + ": a link";
        case fs::file_type::regular: return path_.string() + ": a regular file";
        default: return path_.string() + ": something else";
    }
}

}  // namespace vividra::test
