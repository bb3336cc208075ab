#pragma once
// The benchmark's first-frame host: plays a video, unseen, until its first frame is ready
// to show, and says how long that took from the start of playback.

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace vividra::Benchmark {

class FrameHost {
public:
    // How long a video may take to show its first frame.
    static constexpr std::chrono::seconds deadline{10};

    // Lives on the main thread; holds no player between calls.
    explicit FrameHost(std::chrono::milliseconds limit = deadline) : limit_(limit) {}

    // Plays `source` (a file or a stream) muted and looping in a player of its own, on Qt
    // Multimedia's GStreamer backend, into a video sink without a window; the seconds from
    // `play()` (on the continuous clock) to the first valid frame, or none when the player
    // reports an error or no frame comes within the limit. The player is gone when it
    // returns. Never throws.
    QCoro::Task<std::optional<double>> timeToFirstFrame(QUrl source);

private:
    std::chrono::milliseconds limit_;
};

}  // namespace vividra::Benchmark
