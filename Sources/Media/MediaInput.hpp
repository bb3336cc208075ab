#pragma once
// Opening a local media file with libavformat, shared by the video probe and the frame
// reader: the file's own read error first, then the container, reachable only through
// the file protocol.

#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vividra::mediaInput {

// The largest picture or frame decoded anywhere: 8192 x 4608 pixels in area (8K UHD
// and DCI 8K fit) and 16,384 on a side. A file declaring more is refused before any
// frame is allocated (a PNG of a few hundred bytes may declare gigapixels).
inline constexpr std::int64_t maximumSide = 16'384;
inline constexpr std::int64_t maximumPixels = std::int64_t{8192} * 4608;

// Whether a picture of `width` x `height` is positive and within the bounds above.
bool withinPixelBound(std::int64_t width, std::int64_t height);

struct FormatCloser {
    void operator()(AVFormatContext* context) const;
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;

// Throws std::filesystem::filesystem_error when the file cannot be opened for reading
// or is no regular file (opened without blocking: a FIFO fails at once with EINVAL, a
// folder with EISDIR). Otherwise returns the opened container, read through the
// descriptor checked, or null when libavformat cannot open it. The name is passed as
// "file:<absolute path>", so a name such as "concat:..." never picks another protocol,
// and only the file protocol is allowed to a playlist in the file.
Format open(const std::filesystem::path& file);

// avformat_find_stream_info with every stream's decoder held to maximumPixels.
int findStreamInfo(AVFormatContext& context);

// The first video stream that is not cover art; null when there is none.
const AVStream* firstVideoStream(const AVFormatContext& context);

// The display matrix of a stream (nine 32-bit values), or null.
const std::int32_t* displayMatrix(const AVStream& stream);

}  // namespace vividra::mediaInput
