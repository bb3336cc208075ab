#pragma once
// Still pictures from videos and images as JPEG: one decoded frame of a video in its
// displayed orientation, scaled to fit a box, and the JPEG encoding shared by the
// desktop stills and the posters of imports.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace vividra {

// Packed 8-bit RGB rows, top to bottom.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes
};

// The failure to take a frame from a video (no video track, no decoder, no frame).
class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace videoFrames {

// The frame shown at `seconds` (the first whose time reaches it; the last frame when the
// video ends before), turned as the container's display matrix asks, scaled down to fit
// within `maxWidth` x `maxHeight` keeping its aspect (never enlarged). Blocking.
// Throws std::filesystem::filesystem_error when the file cannot be read, FrameError
// when no frame can be decoded, platform::Cancelled when `stop` is requested (checked
// between packets).
RgbImage frameAt(const std::filesystem::path& file, double seconds, int maxWidth, int maxHeight,
                 std::stop_token stop = {});

// The size that fits `width` x `height` within the box keeping the aspect ratio, never
// larger than the original; each side at least 1.
struct Size {
    int width;
    int height;
    bool operator==(const Size&) const = default;
};
Size fitted(int width, int height, int maxWidth, int maxHeight);

}  // namespace videoFrames

namespace jpeg {

// Encodes as baseline JPEG (4:2:0) at `quality` in 0...1 (0.96 gives libjpeg quality 96).
// Throws MediaFailure::invalid with `cannotCreate` when the encoder cannot be made and
// with `cannotFinish` when encoding fails.
std::string encode(const RgbImage& image, double quality, const char* cannotCreate, const char* cannotFinish);

// The pixel size a JPEG's header declares, from the first bytes of `file`; none when the
// file is missing, unreadable or no JPEG with positive dimensions.
std::optional<videoFrames::Size> headerSize(const std::filesystem::path& file);

}  // namespace jpeg
}  // namespace vividra
