#pragma once
// The picture surface a snapshot travels in: BGRA pixels in a sealed shared-memory buffer
// with its width, height, bytes per element and per row and its pixel format, sent to the
// agent as an object whose descriptor goes along with the message.

#include <cstdint>
#include <memory>
#include <optional>

#include "WallpaperExtensionKit/Surfaces/SharedBuffer.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::surfaces {

class IOSurface {
public:
    // The four-character code "BGRA".
    static constexpr std::uint32_t pixelFormatBGRA = 0x42475241;
    static constexpr int bytesPerElement = 4;
    static constexpr const char* typeName = "IOSurface";

    // A new zero-filled surface; rows start 64-byte aligned (the surface chooses its bytes
    // per row). None for a size that is not positive or too large, or without memory.
    static std::shared_ptr<IOSurface> create(int width, int height);
    // The receiving side: the surface `value` describes, its buffer mapped read-only; none
    // unless it is such an object with the format BGRA, four bytes per element and a
    // sealed buffer large enough for its rows.
    static std::shared_ptr<IOSurface> fromValue(const kit::Value& value);

    int width() const { return buffer_.layout().width; }
    int height() const { return buffer_.layout().height; }
    int bytesPerRow() const { return buffer_.layout().stride; }
    std::uint32_t pixelFormat() const { return pixelFormatBGRA; }
    std::uint8_t* baseAddress() const { return buffer_.pixels(); }
    // The pixel at (x, y) as 0xAARRGGBB.
    std::uint32_t pixel(int x, int y) const;

    // A structure "IOSurface": "width", "height", "bytesPerElement", "bytesPerRow",
    // "pixelFormat" (unsigned 32-bit) and "memory" (the buffer, a duplicated descriptor).
    kit::Value toValue() const;

private:
    explicit IOSurface(SharedBuffer buffer) : buffer_(std::move(buffer)) {}
    SharedBuffer buffer_;
};

}  // namespace vividra::surfaces
