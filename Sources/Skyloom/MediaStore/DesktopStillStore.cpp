// Desktop stills: the cache check by name, the frame, the JPEG and its atomic write.
#include "Skyloom/MediaStore/DesktopStillStore.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/Concurrency/SerialExecutor.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Media/VideoFrames.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace fs = std::filesystem;

// Held through a shared_ptr: the task started by `image` copies it, so the folder and executor
// outlive a store destroyed mid-generation.
struct DesktopStillStore::State {
    explicit State(Path folder) : directory(std::move(folder)) {}
    tasks::SerialExecutor executor;
    const Path directory;
};

namespace {

using Path = DesktopStillStore::Path;

// "a/b" gives "a"; a bare "stills" has no parent, so "." makes it relative to the working folder.
Path parentOf(const Path& folder) { return folder.has_parent_path() ? folder.parent_path() : Path("."); }

// Whether the stills folder holds a usable still `name`: the folder and the still each an
// entry of their own (a link at either is no still of this folder), the still a regular
// file whose JPEG header declares a positive size, read without waiting on a FIFO.
bool cached(const Path& folder, const std::string& name) {
    // A missing or unopenable folder raises filesystem_error and counts as not cached, so
    // generation goes ahead.
    try {
        const platform::FolderHandle stills =
            platform::FolderHandle::open(parentOf(folder), /*create*/ false).folder(folder.filename().native(), false);
        if (!stills.containsFile(name)) return false;
    } catch (const fs::filesystem_error&) {
        return false;
    }
    // A file without a readable JPEG header, such as a truncated one, counts as absent and is
    // written over.
    return jpeg::headerSize(folder / name).has_value();
}

Path generate(const DesktopStillStore::State& state, tasks::SerialExecutor::Turn& turn, const Path& video,
              const std::stop_token& stop) {
    struct stat attributes {};
    // stat follows links, so the key describes the file a link points to.
    if (::stat(video.c_str(), &attributes) != 0) {
        throw fs::filesystem_error("Cannot read the attributes of the video", video,
                                   std::error_code(errno, std::system_category()));
    }
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(attributes.st_mtim.tv_sec) + std::chrono::nanoseconds(attributes.st_mtim.tv_nsec)));
    // A change of absolute path, size or modification time (to the nanosecond) gives a new name;
    // nothing here removes the old still.
    const std::string key = DesktopStillStore::sourceKey(fs::absolute(video), static_cast<std::uintmax_t>(attributes.st_size),
                                                         modified);
    const std::string name = DesktopStillStore::stillName(key);
    const Path still = state.directory / name;
    if (cached(state.directory, name)) return still;

    // Checked before the decode and again before encoding, so a stopped request writes nothing;
    // the write itself is atomic.
    platform::checkCancellation(stop);
    const RgbImage frame = turn.await([&] {
        return videoFrames::frameAt(video, 0, DesktopStillStore::maximumWidth, DesktopStillStore::maximumHeight, stop);
    });
    platform::checkCancellation(stop);
    const std::string bytes = jpeg::encode(frame, DesktopStillStore::quality,
                                           "Could not create a persistent desktop image.",
                                           "Could not save a persistent desktop image.");
    // Unlike the read in `cached`, this opens the parent with creation allowed.
    platform::FolderHandle::open(parentOf(state.directory), /*create*/ true)
        .ownFolder(state.directory.filename().native())
        .writeAtomically(name, bytes);
    return still;
}

}  // namespace

DesktopStillStore::DesktopStillStore(Path directory) : state_(std::make_shared<State>(std::move(directory))) {}

DesktopStillStore::~DesktopStillStore() = default;

const DesktopStillStore::Path& DesktopStillStore::directory() const { return state_->directory; }

// Example: "/v.mp4", 1024 bytes, 1.5 s after the epoch gives "/v.mp4|1024|1970-01-01
// 00:00:01.500000000 +0000". floor keeps the nanoseconds within 0 to 999999999 for times before
// the epoch.
std::string DesktopStillStore::sourceKey(const Path& video, std::uintmax_t size,
                                         std::chrono::system_clock::time_point modified) {
    const auto since = modified.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
    const std::time_t whole = seconds.count();
    std::tm utc{};
    gmtime_r(&whole, &utc);
    return fmt::format("{}|{}|{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:09} +0000", video.string(), size,
                       utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       nanoseconds);
}

// The name is 64 hex digits plus ".jpg", so it has a fixed length and holds no path separators.
std::string DesktopStillStore::stillName(const std::string& key) { return MediaIntegrity::sha256Hex(key) + ".jpg"; }

// The blocking work runs under the stillGenerate span, labelled with the video's file name, inside
// a turn of the store's executor.
QCoro::Task<DesktopStillStore::Path> DesktopStillStore::image(Path video, std::stop_token stop) {
    return tasks::runBlocking(std::move(stop), [state = state_, video](std::stop_token token) {
        return Diagnostics::measure(PerformanceSpan::stillGenerate, video.filename().string(), std::nullopt, [&] {
            return state->executor.run(
                [&](tasks::SerialExecutor::Turn& turn) { return generate(*state, turn, video, token); });
        });
    });
}

}  // namespace vividra
