#pragma once
// The still JPEG of a video that the desktop engine makes the desktop picture: the frame
// at time zero in its displayed orientation, fitted within 5120 x 2880, quality 0.96,
// kept in a folder of its own under a name derived from the video's path, size and
// modification time, so an unchanged video reuses its still without being opened.
//
// An actor like the media store: one call at a time on its serial executor, let go
// while a frame is decoded. Calls are QCoro tasks awaited from the main thread:
//
//     const auto still = co_await stills.image(videoFile, stop.get_token());

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

namespace vividra {

class DesktopStillStore {
public:
    using Path = std::filesystem::path;

    static constexpr int maximumWidth = 5120;
    static constexpr int maximumHeight = 2880;
    static constexpr double quality = 0.96;

    // Keeps the folder; creates nothing on disk.
    explicit DesktopStillStore(Path directory);
    ~DesktopStillStore();
    DesktopStillStore(const DesktopStillStore&) = delete;
    DesktopStillStore& operator=(const DesktopStillStore&) = delete;

    const Path& directory() const;

    // The still of `video`, timed as "still.generate" (detail: the video's file name),
    // cache hits included. A regular file of the still's name is reused when its JPEG header
    // declares a positive size (a link there, or in place of the folder, is no still of this
    // store; a FIFO is never waited on); otherwise the frame is decoded and the file replaced
    // atomically. The folder is created (with its parents) only once the JPEG is complete,
    // as a real folder in place of a link or anything else of its name. Throws
    // std::filesystem::filesystem_error (the video's attributes, the folder, the write),
    // FrameError (no frame), MediaFailure::invalid "Could not save a persistent desktop
    // image." / "Could not create a persistent desktop image." and platform::Cancelled.
    QCoro::Task<Path> image(Path video, std::stop_token stop = {});

    // "path|size|modification time" of a file; the time in UTC to the nanosecond, as
    // "2025-03-01 17:04:12.123456789 +0000".
    static std::string sourceKey(const Path& video, std::uintmax_t size,
                                 std::chrono::system_clock::time_point modified);
    // The still's name for a key: its SHA-256 in lower-case hexadecimal and ".jpg".
    static std::string stillName(const std::string& key);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vividra
