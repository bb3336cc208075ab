#pragma once
// The nominal frame rate of a video file's first video track, as the extension's library
// records it: 30 when the file has no video track, 0 when the track states none.

#include <filesystem>

namespace vividra::videoFrameRate {

// Reads the container's header with libavformat (local files only). Throws
// MediaFailure::invalid "This video cannot be played on this Mac." when it does not open.
double nominal(const std::filesystem::path& file);

}  // namespace vividra::videoFrameRate
