#pragma once
// The video probe: the size at which a video file is displayed (after the rotation its
// container asks for) and its duration, or the user's text when the file holds no
// playable video. Blocking and stateless: any thread may call it.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vividra {

struct VideoInfo {
    std::int64_t width = 0;   // displayed width in pixels, after the display matrix
    std::int64_t height = 0;  // displayed height in pixels
    double seconds = 0;       // finite and above 0

    bool operator==(const VideoInfo&) const = default;
};

namespace videoProbe {

// Opens the file with libavformat (local files only; no other protocol is reachable
// from the file's content) and reads the container's header; decodes no frame.
// Throws:
//   std::filesystem::filesystem_error  the file cannot be opened for reading
//   MediaFailure::invalid "This video cannot be played on this Mac."  the container
//       does not open, the first video track has no decoder here, or its displayed size
//       is not a positive whole number of pixels that fits in 64 bits
//   MediaFailure::invalid "Choose a video containing at least one playable video track."
//       the duration is not finite and above 0, or there is no video track (cover art
//       and single still images are no video track)
VideoInfo videoInfo(const std::filesystem::path& file);

// The nominal frame rate of the file's first video track (cover art is no video track),
// as its container states it: 30 when the file has no video track, 0 when the track
// states none. Throws as `videoInfo` does when the file or its container does not open.
double nominalFrameRate(const std::filesystem::path& file);

// The displayed size of a `width` x `height` picture under a display matrix (the nine
// 32-bit values of the container, 16.16 fixed point for the first two columns): the
// absolute values of the transformed size, truncated toward zero. None when a value is
// not finite, not positive or too large.
struct DisplaySize {
    std::int64_t width;
    std::int64_t height;
};
std::optional<DisplaySize> displayedSize(double width, double height, const std::int32_t* matrix);

}  // namespace videoProbe
}  // namespace vividra
