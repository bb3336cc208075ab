#pragma once
// Still frames as uncompressed 24-bit BMP files: the writer's byte layout (a 54-byte
// header, then the rows top row first, blue-green-red, each padded to four bytes) and a
// reader for files in a folder that another process owns, which checks every header field
// against the file's size before it allocates anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Media/VideoFrames.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"

namespace vividra::extension {

// Stores `value` least significant byte first in `buffer[offset]`...`buffer[offset + 3]`;
// the buffer does not grow: those bytes must lie inside it (std::out_of_range otherwise).
void bmpWriteLE32(std::vector<std::uint8_t>& buffer, std::size_t offset, std::uint32_t value);

namespace bitmapFile {

inline constexpr std::size_t headerSize = 54;

// The bytes of one stored row of `width` pixels: three each, rounded up to a multiple of 4.
std::uint64_t rowSize(std::uint64_t width);

// The whole file of `frame` (packed RGB rows, top to bottom): the header (height stored
// negative: top row first), then the rows. Throws std::length_error when the file would
// not fit the format's 32-bit sizes, std::invalid_argument for an empty frame or one
// whose pixels do not match its size.
std::vector<std::uint8_t> encode(const RgbImage& frame);

// The picture of the open regular file `descriptor` as opaque BGRA rows, top row first.
// None for anything but a whole, uncompressed 24-bit BMP (information header of 40 to 124
// bytes, one plane, rows top-down or bottom-up) whose header fits the file: sizes and
// offsets that reach beyond the file's end, a picture larger than the decoders' bound
// (mediaInput::withinPixelBound), rows cut short. Nothing is allocated for the picture
// before the header has passed. Reads with pread.
std::shared_ptr<const media::Image> read(int descriptor);

// The same for the entry `name` of `folder`: opened without following a link and without
// blocking, a regular file only.
std::shared_ptr<const media::Image> read(const platform::FolderHandle& folder, std::string_view name);

}  // namespace bitmapFile
}  // namespace vividra::extension
