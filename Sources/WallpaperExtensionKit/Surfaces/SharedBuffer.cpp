// Sealed memfd buffers.
#include "WallpaperExtensionKit/Surfaces/SharedBuffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace vividra::surfaces {
namespace {

// Both seals are demanded of every buffer: shrinking is refused, so a mapping never loses its
// backing pages, and F_SEAL_SEAL stops anyone from adding or changing seals later. Growing stays
// allowed.
constexpr int requiredSeals = F_SEAL_SHRINK | F_SEAL_SEAL;

}  // namespace

// Gives the size the pixels need, or nullopt for a layout no buffer may have. Example: width 1920,
// stride 7680, height 1080 gives 7680 × 1080 = 8,294,400 bytes; the same width with stride 7000 is
// refused, since 1920 × 4 = 7680 exceeds it.
std::optional<std::size_t> PixelLayout::byteCount() const {
    if (width <= 0 || height <= 0 || stride <= 0) return std::nullopt;
    // The product is taken in 64 bits, so a large int width cannot overflow before the comparison.
    if (static_cast<std::int64_t>(width) * 4 > stride) return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    if (bytes > (std::uint64_t{1} << 32)) return std::nullopt;  // 4 GiB: beyond any screen
    return static_cast<std::size_t>(bytes);
}

SharedBuffer SharedBuffer::create(const PixelLayout& layout) {
    const auto bytes = layout.byteCount();
    if (!bytes) throw SurfaceError("The surface size is not valid.");
    // MFD_ALLOW_SEALING must be given at creation; otherwise the F_ADD_SEALS below fails.
    const int fd = ::memfd_create("vividra-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) throw SurfaceError(std::string("Cannot create a surface buffer: ") + std::strerror(errno));
    // The size is set first and sealed after it, because F_SEAL_SHRINK would not stop a later grow
    // but the sealed file must already be the full size. errno is saved before close can overwrite
    // it.
    if (::ftruncate(fd, static_cast<off_t>(*bytes)) != 0 || ::fcntl(fd, F_ADD_SEALS, requiredSeals) != 0) {
        const int error = errno;
        ::close(fd);
        throw SurfaceError(std::string("Cannot size a surface buffer: ") + std::strerror(error));
    }
    void* memory = ::mmap(nullptr, *bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        throw SurfaceError(std::string("Cannot map a surface buffer: ") + std::strerror(error));
    }
    return SharedBuffer(fd, memory, *bytes, layout);
}

SharedBuffer SharedBuffer::adopt(int descriptor, const PixelLayout& layout, bool writable) {
    const auto bytes = layout.byteCount();
    if (!bytes) throw SurfaceError("The surface size is not valid.");
    // A peer's descriptor is mapped only after its seals prove that it cannot be shrunk beneath
    // the mapping. Any other seals it carries are accepted.
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    if (seals < 0 || (seals & requiredSeals) != requiredSeals)
        throw SurfaceError("The surface buffer is not sealed against shrinking.");
    struct stat status {};
    // A file larger than the frame is accepted, and only the first byteCount bytes are mapped.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) < *bytes)
        throw SurfaceError("The surface buffer is smaller than its frame.");
    void* memory = ::mmap(nullptr, *bytes, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) throw SurfaceError(std::string("Cannot map a surface buffer: ") + std::strerror(errno));
    // The buffer keeps its own close-on-exec duplicate, so the caller still owns and closes
    // `descriptor`.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        ::munmap(memory, *bytes);
        throw SurfaceError(std::string("Cannot keep a surface buffer: ") + std::strerror(errno));
    }
    return SharedBuffer(own, memory, *bytes, layout);
}

// The moved-from buffer is left with no descriptor and no mapping, so its destructor releases
// nothing.
SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), memory_(std::exchange(other.memory_, nullptr)),
      size_(std::exchange(other.size_, 0)), layout_(other.layout_) {}

// The current mapping and descriptor are released before the other's are taken; self-assignment is
// skipped so they are not lost.
SharedBuffer& SharedBuffer::operator=(SharedBuffer&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
        memory_ = std::exchange(other.memory_, nullptr);
        size_ = std::exchange(other.size_, 0);
        layout_ = other.layout_;
    }
    return *this;
}

SharedBuffer::~SharedBuffer() {
    release();
}

// Safe to call again after a move or an earlier release, because both handles are reset to their
// empty values.
void SharedBuffer::release() {
    if (memory_) ::munmap(memory_, size_);
    if (descriptor_ >= 0) ::close(descriptor_);
    memory_ = nullptr;
    descriptor_ = -1;
}

}  // namespace vividra::surfaces
