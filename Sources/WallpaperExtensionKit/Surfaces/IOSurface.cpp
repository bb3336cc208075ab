/*
 * Wraps a SharedBuffer of BGRA pixels as a surface that can be made locally, read pixel by pixel,
 * and turned into or rebuilt from a kit::Value object. `create` allocates a zero-filled buffer
 * whose rows are padded to 64 bytes. `toValue` describes the buffer with unsigned fields plus a
 * duplicated descriptor. `fromValue`, on the receiving side, checks those same fields and hands
 * the descriptor to SharedBuffer::adopt. The pixel format and element size are fixed, so both
 * directions agree on four bytes per pixel.
 */
#include "WallpaperExtensionKit/Surfaces/IOSurface.hpp"

#include <fcntl.h>

#include <fmt/format.h>

namespace vividra::surfaces {
namespace {

constexpr int rowAlignment = 64;

// A missing field and a field that is not an unsigned 32-bit value both give none, so callers test
// a single optional.
std::optional<std::uint32_t> unsignedField(const kit::Object& object, std::string_view label) {
    const kit::Value* value = object.field(label);
    return value ? value->asUnsigned32() : std::nullopt;
}

}  // namespace

std::shared_ptr<IOSurface> IOSurface::create(int width, int height) {
    // Width is capped at 2^20 here; a huge height is left for the layout's byte count to refuse.
    if (width <= 0 || height <= 0 || width > (1 << 20)) return nullptr;
    // Rounds the row up to a multiple of 64, e.g. width 100 gives 400 bytes, then (400+63)/64*64 =
    // 448.
    const std::int64_t row = (static_cast<std::int64_t>(width) * bytesPerElement + rowAlignment - 1) /
                             rowAlignment * rowAlignment;
    const PixelLayout layout{width, height, static_cast<int>(row)};
    // A layout for which byteCount gives no value is refused before any memory is asked for.
    if (!layout.byteCount()) return nullptr;
    try {
        // SharedBuffer::create reports failure as SurfaceError, which becomes none here.
        return std::shared_ptr<IOSurface>(new IOSurface(SharedBuffer::create(layout)));
    } catch (const SurfaceError&) {
        return nullptr;
    }
}

std::shared_ptr<IOSurface> IOSurface::fromValue(const kit::Value& value) {
    const kit::Object* object = value.asObject();
    if (object == nullptr || object->className != typeName) return nullptr;
    const auto width = unsignedField(*object, "width");
    const auto height = unsignedField(*object, "height");
    const auto element = unsignedField(*object, "bytesPerElement");
    const auto row = unsignedField(*object, "bytesPerRow");
    const auto format = unsignedField(*object, "pixelFormat");
    const kit::Value* memory = object->field("memory");
    // Width, height and row need only be present; the element size must be exactly 4, the format
    // BGRA, and "memory" a descriptor.
    if (!width || !height || !row || element != std::uint32_t(bytesPerElement) || format != pixelFormatBGRA ||
        memory == nullptr || memory->asDescriptor() == nullptr)
        return nullptr;
    // These caps (2^20 pixels, 2^24 bytes per row) keep the casts to int below in range.
    if (*width > (1u << 20) || *height > (1u << 20) || *row > (1u << 24)) return nullptr;
    try {
        // SharedBuffer::adopt does the remaining checks on the descriptor and its size; its
        // SurfaceError becomes none.
        return std::shared_ptr<IOSurface>(new IOSurface(SharedBuffer::adopt(
            memory->asDescriptor()->get(),
            PixelLayout{static_cast<int>(*width), static_cast<int>(*height), static_cast<int>(*row)}, false)));
    } catch (const SurfaceError&) {
        return nullptr;
    }
}

std::uint32_t IOSurface::pixel(int x, int y) const {
    // Out-of-range coordinates read as 0, the same value as a fully transparent black pixel.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    // For example, (2, 1) with 448 bytes per row starts at byte 456. Memory holds B, G, R, A, so
    // at[3] becomes the top byte.
    const std::uint8_t* at = baseAddress() + static_cast<std::size_t>(y) * bytesPerRow() + static_cast<std::size_t>(x) * 4;
    return static_cast<std::uint32_t>(at[3]) << 24 | static_cast<std::uint32_t>(at[2]) << 16 |
           static_cast<std::uint32_t>(at[1]) << 8 | at[0];
}

kit::Value IOSurface::toValue() const {
    // The value gets its own close-on-exec copy of the descriptor. If duplication fails, "memory"
    // is none, which `fromValue` refuses.
    const int own = ::fcntl(buffer_.descriptor(), F_DUPFD_CLOEXEC, 0);
    kit::Object object{kit::ObjectStyle::structure, typeName, fmt::format("<IOSurface {}x{}>", width(), height()), {}};
    object.fields.push_back({"width", kit::Value::unsigned32(static_cast<std::uint32_t>(width()))});
    object.fields.push_back({"height", kit::Value::unsigned32(static_cast<std::uint32_t>(height()))});
    object.fields.push_back({"bytesPerElement", kit::Value::unsigned32(bytesPerElement)});
    object.fields.push_back({"bytesPerRow", kit::Value::unsigned32(static_cast<std::uint32_t>(bytesPerRow()))});
    object.fields.push_back({"pixelFormat", kit::Value::unsigned32(pixelFormatBGRA)});
    object.fields.push_back({"memory", own >= 0 ? kit::Value::descriptor(kit::Descriptor::adopt(own)) : kit::Value::none()});
    return kit::Value::object(std::move(object));
}

}  // namespace vividra::surfaces
