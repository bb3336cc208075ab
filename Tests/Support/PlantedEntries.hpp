#pragma once
// Entries planted where a writer expects a name of its own (a link into a folder outside,
// a dangling link, a FIFO, a folder), the outside folder with its tree as it was, and a
// watch on each planted FIFO: once a bound has passed, a reader or writer waiting on it is
// let go from the other end, so that a writer that blocks fails its test instead of hanging.

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Support/TempDir.hpp"

namespace vividra::test {

enum class Planted { link, danglingLink, fifo, folder };

inline constexpr std::array<Planted, 4> everyPlanted{Planted::link, Planted::danglingLink, Planted::fifo,
                                                     Planted::folder};

// "a link", "a dangling link", "a FIFO", "a folder".
const char* describe(Planted kind);

class PlantedEntries {
public:
    // `bound`: how long a planted FIFO may be waited on before the watch lets the waiter go.
    explicit PlantedEntries(std::chrono::milliseconds bound = std::chrono::seconds(5));
    ~PlantedEntries();
    PlantedEntries(const PlantedEntries&) = delete;
    PlantedEntries& operator=(const PlantedEntries&) = delete;

    // The folder outside: "file" (text "outside") and "folder/file" (text "inside").
    const std::filesystem::path& outside() const { return outside_.path(); }

    // Plants `kind` at `path`, its folder made first: a link to the outside "file" (to the
    // outside "folder" when `folderName`), a link to a name missing outside, a FIFO (watched)
    // or a folder that holds the file "kept".
    void plant(const std::filesystem::path& path, Planted kind, bool folderName = false);

    // The outside tree: each entry's path below the folder, with its kind and its content
    // (a file's size, and its text up to 64 bytes; a link's target). Links are not followed.
    std::map<std::string, std::string> outsideTree() const;
    // The tree as it was before anything was planted.
    const std::map<std::string, std::string>& outsideBefore() const { return before_; }

    // Whether a reader or writer waited on a planted FIFO past the bound and was let go.
    bool waitedOn() const;

private:
    struct Watch;

    TempDir outside_;
    std::map<std::string, std::string> before_;
    std::chrono::milliseconds bound_;
    std::vector<std::unique_ptr<Watch>> watches_;
    // SIGPIPE's disposition before the first FIFO was planted (ignored while any is watched).
    bool pipesIgnored_ = false;
    void (*brokenPipes_)(int) = SIG_DFL;
};

// Whether `path` is a regular file itself (not a link to one).
bool isPlainFile(const std::filesystem::path& path);

}  // namespace vividra::test
