#pragma once
// Decoding a still image file by its content, whatever its name: the formats of Qt's
// image readers (PNG, JPEG, GIF, BMP, and WebP and TIFF through the image-format
// plugins), then HEIC/HEIF through libheif.

#include <filesystem>
#include <optional>

#include "Media/VideoFrames.hpp"

namespace vividra::imageDecoding {

// The first image of the file as RGB; none when no decoder makes an image of it, when
// it is no regular file (opened without blocking) or when its header declares more than
// mediaInput::maximumPixels (refused before decoding). The picture is taken as stored
// unless `applyOrientation` turns it as its orientation asks.
std::optional<RgbImage> decode(const std::filesystem::path& file, bool applyOrientation = false);

}  // namespace vividra::imageDecoding
