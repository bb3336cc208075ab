#pragma once
// The words FFmpeg gives for one of its error codes, as the media stand-in's messages quote them.

#include <string>

namespace vividra::media {

std::string ffmpegErrorText(int code);

}  // namespace vividra::media
