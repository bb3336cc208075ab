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

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;

// Throws std::filesystem::filesystem_error when the file cannot be opened for reading.
// Otherwise returns the opened container, or null when libavformat cannot open it. The
// name is passed as "file:<absolute path>", so a name such as "concat:..." never picks
// another protocol, and only the file protocol is allowed to a playlist in the file.
Format open(const std::filesystem::path& file);

// The first video stream that is not cover art; null when there is none.
const AVStream* firstVideoStream(const AVFormatContext& context);

// The display matrix of a stream (nine 32-bit values), or null.
const std::int32_t* displayMatrix(const AVStream& stream);

}  // namespace vividra::mediaInput
