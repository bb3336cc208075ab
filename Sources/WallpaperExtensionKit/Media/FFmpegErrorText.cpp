/*
 * Turns an FFmpeg error code into FFmpeg's own text for it, through av_strerror into a zeroed
 * buffer.
 */
#include "WallpaperExtensionKit/Media/FFmpegErrorText.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace vividra::media {

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace vividra::media
