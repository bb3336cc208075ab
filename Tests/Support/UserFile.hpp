#pragma once
// A user's own file put where a writer wants a folder of its own, remembered as it was (its
// content, its file number and its modification time), so that a test sees whether anything
// removed, replaced, rewrote or touched it.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vividra::test {

class UserFile {
public:
    // Writes the file at `path` (its folder made first), dated well in the past.
    explicit UserFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    // Whether a regular file (not a link) is at the path with the same file number, content
    // and modification time as when it was written.
    bool unchanged() const;
    // What is at the path now, for a failure message.
    std::string describe() const;

private:
    std::filesystem::path path_;
    ino_t inode_ = 0;
    struct timespec modified_ {};
};

}  // namespace vividra::test
