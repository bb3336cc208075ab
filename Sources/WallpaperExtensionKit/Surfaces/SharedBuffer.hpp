#pragma once
// A surface buffer in shared memory: a memfd sealed against shrinking (and against new
// seals), mapped for reading and writing by its maker. The receiving side maps a
// descriptor only when its seals and size cover the frame it is said to hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace vividra::surfaces {

struct SurfaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The pixels a buffer holds: BGRA, rows `stride` bytes apart.
struct PixelLayout {
    int width = 0;
    int height = 0;
    int stride = 0;
    // width × 4 ≤ stride, positive sizes, and stride × height without overflow.
    std::optional<std::size_t> byteCount() const;
    bool operator==(const PixelLayout&) const = default;
};

class SharedBuffer {
public:
    // A new sealed buffer for `layout`. Throws SurfaceError when memory cannot be had.
    static SharedBuffer create(const PixelLayout& layout);
    // Maps a buffer received from a peer: refused (SurfaceError) unless it is a memfd
    // sealed against shrinking and sealing, at least as large as `layout` needs.
    static SharedBuffer adopt(int descriptor, const PixelLayout& layout, bool writable);

    SharedBuffer(SharedBuffer&& other) noexcept;
    SharedBuffer& operator=(SharedBuffer&& other) noexcept;
    ~SharedBuffer();

    int descriptor() const { return descriptor_; }
    const PixelLayout& layout() const { return layout_; }
    std::uint8_t* pixels() const { return static_cast<std::uint8_t*>(memory_); }
    std::size_t size() const { return size_; }

private:
    SharedBuffer(int descriptor, void* memory, std::size_t size, PixelLayout layout)
        : descriptor_(descriptor), memory_(memory), size_(size), layout_(layout) {}
    void release();

    int descriptor_ = -1;
    void* memory_ = nullptr;
    std::size_t size_ = 0;
    PixelLayout layout_;
};

}  // namespace vividra::surfaces
