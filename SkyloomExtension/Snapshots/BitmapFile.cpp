/*
 * Writes and reads uncompressed 24-bit BMP files. encode builds the whole file in memory: the
 * 14-byte file header and 40-byte information header are filled through bmpWriteLE32, then the
 * frame's RGB rows follow as BGR, each padded to rowSize. read(int) checks every header field
 * against the size fstat reports before it sizes any buffer, then reads one stored row at a time
 * with pread and widens each pixel to four bytes. read(folder, name) opens one entry relative to
 * the folder's descriptor and hands the file to read(int).
 */
#include "SkyloomExtension/Snapshots/BitmapFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Media/MediaInput.hpp"
#include "Platform/FileSystem/FileDescriptor.hpp"

namespace vividra::extension {

// Testing offset > size first keeps size - offset from wrapping, so offset + 4 is never computed;
// on a 54-byte buffer offset 50 writes bytes 50 to 53, while offset 51 throws.
void bmpWriteLE32(std::vector<std::uint8_t>& buffer, std::size_t offset, std::uint32_t value) {
    if (offset > buffer.size() || buffer.size() - offset < 4) throw std::out_of_range("bmpWriteLE32 beyond the buffer");
    // Byte k takes bits 8k to 8k+7, so 0x12345678 is stored as 78 56 34 12.
    for (int byte = 0; byte < 4; ++byte) buffer[offset + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
}

namespace bitmapFile {

namespace {

// Together 54 bytes, the same value as headerSize, which encode uses as the pixel offset.
constexpr std::uint32_t fileHeaderSize = 14;
constexpr std::uint32_t infoHeaderSize = 40;

std::uint32_t readLE32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
std::uint16_t readLE16(const std::uint8_t* bytes) {
    // Both bytes are promoted to int before the shift, so bytes[1] << 8 cannot lose its top bits.
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}
std::int32_t readSigned32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(readLE32(bytes)); }

// Reads exactly `count` bytes at `offset`; false when the file ends before or fails.
bool readAt(int descriptor, std::uint8_t* into, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        // pread leaves the descriptor's file offset alone, so each call names its own position.
        const ssize_t got = ::pread(descriptor, into, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 is end of file before `count` bytes arrived, and any other error ends the
        // read too.
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The information header sizes of the format's versions 3 to 5 (40, 52, 56, 108, 124).
bool knownInfoHeaderSize(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

}  // namespace

// Width 5 needs 15 bytes, rounded to 16; width 4 needs exactly 12.
std::uint64_t rowSize(std::uint64_t width) { return (width * 3 + 3) / 4 * 4; }

std::vector<std::uint8_t> encode(const RgbImage& frame) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3)
        throw std::invalid_argument("the frame has no pixels of its size");
    const std::uint64_t row = rowSize(static_cast<std::uint64_t>(frame.width));
    const std::uint64_t pixelBytes = row * static_cast<std::uint64_t>(frame.height);
    // The total goes into the 32-bit size field at offset 2, so header plus pixels must fit in it;
    // subtracting from the maximum avoids overflowing the sum.
    if (pixelBytes > std::numeric_limits<std::uint32_t>::max() - headerSize)
        throw std::length_error("the frame is too large for a BMP file");

    // Zero-filled, so the row padding and every header field not set below (resolution, colour
    // counts) stay 0.
    std::vector<std::uint8_t> file(headerSize + pixelBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    bmpWriteLE32(file, 2, static_cast<std::uint32_t>(headerSize + pixelBytes));
    bmpWriteLE32(file, 10, static_cast<std::uint32_t>(headerSize));
    bmpWriteLE32(file, 14, infoHeaderSize);
    bmpWriteLE32(file, 18, static_cast<std::uint32_t>(frame.width));
    // The height is negated in 64 bits and stored as its two's complement bits; a negative height
    // marks a top-down file.
    bmpWriteLE32(file, 22, static_cast<std::uint32_t>(-static_cast<std::int64_t>(frame.height)));
    file[26] = 1;  // planes
    file[27] = 0;
    file[28] = 24;  // bits per pixel
    file[29] = 0;
    bmpWriteLE32(file, 30, 0);  // no compression
    bmpWriteLE32(file, 34, static_cast<std::uint32_t>(pixelBytes));

    const auto width = static_cast<std::size_t>(frame.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(frame.height); ++y) {
        // Source rows are packed at width * 3 bytes, target rows use the padded stride `row`.
        const std::uint8_t* source = frame.pixels.data() + y * width * 3;
        std::uint8_t* target = file.data() + headerSize + y * row;
        for (std::size_t x = 0; x < width; ++x) {
            // RGB in the frame becomes BGR in the file.
            target[3 * x + 0] = source[3 * x + 2];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x + 0];
        }
    }
    return file;
}

std::shared_ptr<const media::Image> read(int descriptor) {
    struct stat status {};
    // Only a regular file passes, so a folder, FIFO or device is refused before anything is read.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    if (fileSize < fileHeaderSize + infoHeaderSize) return nullptr;

    std::uint8_t header[fileHeaderSize + infoHeaderSize];
    if (!readAt(descriptor, header, sizeof header, 0)) return nullptr;
    if (header[0] != 'B' || header[1] != 'M') return nullptr;
    const std::uint32_t declaredSize = readLE32(header + 2);
    const std::uint32_t pixelOffset = readLE32(header + 10);
    const std::uint32_t infoSize = readLE32(header + 14);
    const std::int32_t width = readSigned32(header + 18);
    const std::int32_t storedHeight = readSigned32(header + 22);
    const std::uint16_t planes = readLE16(header + 26);
    const std::uint16_t bitsPerPixel = readLE16(header + 28);
    const std::uint32_t compression = readLE32(header + 30);
    const std::uint32_t imageSize = readLE32(header + 34);
    // Offset 46 is field 32 of the information header, which starts at 14.
    const std::uint32_t coloursUsed = readLE32(header + 46);

    // A file that claims more bytes than it holds was cut short.
    if (declaredSize > fileSize) return nullptr;
    // The information header must have a known size and end within the file.
    if (!knownInfoHeaderSize(infoSize) || fileHeaderSize + static_cast<std::uint64_t>(infoSize) > fileSize) return nullptr;
    if (planes != 1 || bitsPerPixel != 24 || compression != 0) return nullptr;
    // Its absolute value, 2^31, would not fit the int height of the image.
    if (storedHeight == std::numeric_limits<std::int32_t>::min()) return nullptr;
    const std::int64_t height = storedHeight < 0 ? -static_cast<std::int64_t>(storedHeight) : storedHeight;
    if (!mediaInput::withinPixelBound(width, height)) return nullptr;

    const std::uint64_t row = rowSize(static_cast<std::uint64_t>(width));
    const std::uint64_t pixelBytes = row * static_cast<std::uint64_t>(height);
    // The colour table (unused at these depths) lies between the headers and the pixels.
    const std::uint64_t headersEnd = fileHeaderSize + static_cast<std::uint64_t>(infoSize);
    // The pixels may not start inside the headers, and the colour table (4 bytes per colour, in 64
    // bits so it cannot wrap) must fit between headers and pixels: with a 40-byte header and 2
    // colours the offset must be at least 62.
    if (pixelOffset < headersEnd || static_cast<std::uint64_t>(coloursUsed) * 4 > pixelOffset - headersEnd) return nullptr;
    // A declared image size of 0 is accepted; any other must cover every padded row.
    if (imageSize != 0 && imageSize < pixelBytes) return nullptr;
    // The larger of the computed and declared pixel sizes must lie inside the file.
    const std::uint64_t pixelEnd = static_cast<std::uint64_t>(pixelOffset) + std::max<std::uint64_t>(pixelBytes, imageSize);
    if (pixelEnd > fileSize) return nullptr;

    auto image = std::make_shared<media::Image>();
    image->width = width;
    image->height = static_cast<int>(height);
    image->stride = width * 4;
    image->pixels.resize(static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(height));
    // One row buffer is reused for every row, so the file's pixels are never held twice.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(row));
    for (std::int64_t y = 0; y < height; ++y) {
        if (!readAt(descriptor, stored.data(), stored.size(), pixelOffset + static_cast<std::uint64_t>(y) * row))
            return nullptr;
        // Bottom-up files (a positive height) store the last row first.
        const std::int64_t target = storedHeight < 0 ? y : height - 1 - y;
        // In a bottom-up file of height 3, stored row 0 lands in picture row 2.
        std::uint8_t* pixel = image->pixels.data() + static_cast<std::size_t>(target) * static_cast<std::size_t>(image->stride);
        for (std::int32_t x = 0; x < width; ++x, pixel += 4) {
            const std::uint8_t* source = stored.data() + static_cast<std::size_t>(x) * 3;
            // The file already holds BGR, so bytes are copied in order and alpha is set opaque.
            pixel[0] = source[0];
            pixel[1] = source[1];
            pixel[2] = source[2];
            pixel[3] = 255;
        }
    }
    return image;
}

std::shared_ptr<const media::Image> read(const platform::FolderHandle& folder, std::string_view name) {
    // Only a single entry name is accepted, so openat cannot leave the folder through a slash or
    // "..".
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return nullptr;
    // O_NOFOLLOW refuses a link as the last component, O_NONBLOCK keeps opening a FIFO from
    // waiting, and the S_ISREG check in read(int) then refuses anything not regular.
    const platform::FileDescriptor file(
        ::openat(folder.descriptor().get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) return nullptr;
    return read(file.get());
}

}  // namespace bitmapFile
}  // namespace vividra::extension
