#include "Support/PlantedEntries.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Platform/FileSystem/Files.hpp"

namespace vividra::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* describe(Planted kind) {
    switch (kind) {
        case Planted::link: return "a link";
        case Planted::danglingLink: return "a dangling link";
        case Planted::fifo: return "a FIFO";
        case Planted::folder: return "a folder";
    }
    return "";
}

bool isPlainFile(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

namespace {

// Whether someone has the FIFO open for reading (a reader waiting in open counts): a
// writer's open that does not wait succeeds only then. The writer closes at once, so
// the reader sees the end of the file.
bool letReaderGo(const fs::path& fifo) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) return false;
    ::close(writer);
    return true;
}

// Whether someone has the FIFO open for writing (a writer waiting in open counts): with a
// writer present, a read that does not wait finds no data yet instead of the end. What
// the writer writes is read away until it closes its end; a writer still there when the
// watch ends keeps the reading end (never closed under it, which would kill the writer).
bool letWriterGo(const fs::path& fifo, const std::stop_token& stop) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return false;
    char buffer[1 << 16];
    ssize_t count = ::read(reader, buffer, sizeof buffer);
    // Looked at twice, for a writer that came through while the reading end was open.
    if (count == 0) count = ::read(reader, buffer, sizeof buffer);
    if (count == 0) {
        ::close(reader);
        return false;
    }
    while (!stop.stop_requested()) {
        pollfd ready{reader, POLLIN, 0};
        ::poll(&ready, 1, 100);
        count = ::read(reader, buffer, sizeof buffer);
        if (count == 0) {
            ::close(reader);
            break;
        }
    }
    return true;
}

}  // namespace

// One planted FIFO: after the bound, whoever waits on it is let go, for as long as the
// name is still that FIFO.
struct PlantedEntries::Watch {
    Watch(fs::path fifo, std::chrono::milliseconds bound, ino_t inode)
        : thread([this, fifo = std::move(fifo), bound, inode](std::stop_token stop) {
              for (auto waited = 0ms; waited < bound; waited += 50ms) {
                  if (stop.stop_requested()) return;
                  std::this_thread::sleep_for(50ms);
              }
              while (!stop.stop_requested()) {
                  struct stat status {};
                  if (::lstat(fifo.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode) || status.st_ino != inode) {
                      return;  // replaced: nobody can wait on it any more
                  }
                  if (letReaderGo(fifo) || letWriterGo(fifo, stop)) waited = true;
                  std::this_thread::sleep_for(50ms);
              }
          }) {}

    std::atomic<bool> waited = false;
    std::jthread thread;
};

PlantedEntries::PlantedEntries(std::chrono::milliseconds bound) : bound_(bound) {
    outside_.write("file", "outside");
    outside_.write("folder/file", "inside");
    before_ = outsideTree();
}

PlantedEntries::~PlantedEntries() {
    watches_.clear();
    if (pipesIgnored_) std::signal(SIGPIPE, brokenPipes_);
}

void PlantedEntries::plant(const fs::path& path, Planted kind, bool folderName) {
    fs::create_directories(path.parent_path());
    switch (kind) {
        case Planted::link:
            if (folderName) {
                fs::create_directory_symlink(outside() / "folder", path);
            } else {
                fs::create_symlink(outside() / "file", path);
            }
            break;
        case Planted::danglingLink: fs::create_symlink(outside() / ("missing-" + path.filename().string()), path); break;
        case Planted::fifo: {
            if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + path.string());
            // A writer let through by a watch that closes its end meanwhile gets an error, not the signal.
            if (!pipesIgnored_) brokenPipes_ = std::signal(SIGPIPE, SIG_IGN);
            pipesIgnored_ = true;
            struct stat status {};
            ::lstat(path.c_str(), &status);
            watches_.push_back(std::make_unique<Watch>(path, bound_, status.st_ino));
            break;
        }
        case Planted::folder:
            fs::create_directory(path);
            std::ofstream(path / "kept") << "kept";
            break;
    }
}

std::map<std::string, std::string> PlantedEntries::outsideTree() const {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(outside())) {
        const std::string name = fs::relative(entry.path(), outside()).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            tree[name] = "folder";
        } else if (fs::is_regular_file(status)) {
            const auto size = fs::file_size(entry.path());
            tree[name] = "file of " + std::to_string(size) + " bytes" +
                         (size <= 64 ? ": " + platform::files::read(entry.path()) : std::string());
        } else {
            tree[name] = "special file";
        }
    }
    return tree;
}

bool PlantedEntries::waitedOn() const {
    for (const auto& watch : watches_) {
        if (watch->waited) return true;
    }
    return false;
}

}  // namespace vividra::test
