// Shared memory: a memory file per picture, attached read-only to the server and detached
// once the put is queued (the server handles requests in order). The socket: bands of rows.
#include "Platform/X11/PutImage.hpp"

#include <xcb/shm.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

bool offersDescriptorSegments(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present) return false;
    auto version = reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    // Only 1.2 or later has AttachFd, so 1.1 returns false. The version is asked for on every
    // call, which costs one round-trip.
    return version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
}

bool putImageShared(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, const std::uint8_t* pixels,
                    std::uint16_t width, std::uint16_t height, std::size_t stride, std::int16_t x, std::int16_t y,
                    std::uint8_t depth) {
    // Rejects an empty picture, a stride that is not whole pixels, a stride shorter than the
    // width, and a stride over 65535 pixels. The last limit exists because the put's total width
    // field holds only 16 bits. Width 1920 with stride 7680 passes.
    if (width == 0 || height == 0 || stride % 4 != 0 || stride / 4 < width || stride / 4 > 0xFFFF) return false;
    if (!offersDescriptorSegments(c)) return false;
    // The whole stride of every row is copied, the last row included, so pixels must hold stride *
    // height bytes.
    const std::size_t size = stride * height;
    const int descriptor = ::memfd_create("vividra-picture", MFD_CLOEXEC);
    if (descriptor < 0) return false;
    void* memory = ::ftruncate(descriptor, static_cast<off_t>(size)) == 0
                       ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0)
                       : MAP_FAILED;
    if (memory == MAP_FAILED) {
        ::close(descriptor);
        return false;
    }
    // After unmapping, the pixels live on in the memory file, which the server maps through the
    // descriptor.
    std::memcpy(memory, pixels, size);
    ::munmap(memory, size);
    // xcb hands the descriptor to the server and closes it.
    const std::uint32_t segment = xcb_generate_id(c);
    // The attach is checked, which waits for its answer, so a refused segment is caught before any
    // put. The last argument makes the segment read-only for the server.
    if (auto* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, segment, descriptor, 1))) {
        std::free(error);
        return false;
    }
    // The total width is stride / 4 pixels, so the server steps through rows by the stride while
    // drawing only the first width pixels of each.
    xcb_shm_put_image(c, target, gc, static_cast<std::uint16_t>(stride / 4), height, 0, 0, width, height, x, y, depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
    // Detaching right after the put is possible because the server handles the put before the
    // detach.
    xcb_shm_detach(c, segment);
    return true;
}

void putImageInBands(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, const std::uint8_t* pixels,
                     std::uint16_t width, std::uint16_t height, std::size_t stride, std::int16_t x, std::int16_t y,
                     std::uint8_t depth) {
    const std::size_t rowBytes = std::size_t{width} * 4;
    if (rowBytes == 0) return;
    // The maximum request length comes in 4-byte units; BIG-REQUESTS can raise it. The 64 bytes
    // subtracted leave room for the request header. With 65535 units (262140 bytes) and width 1920
    // (7680-byte rows), a band holds (262140 - 64) / 7680 = 34 rows.
    const std::size_t requestBytes = std::size_t{xcb_get_maximum_request_length(c)} * 4;
    // Each band holds at least one row, even when one row alone is larger than a request.
    const int rowsPerBand = std::max(1, static_cast<int>((requestBytes - 64) / rowBytes));
    std::vector<std::uint8_t> band;
    for (int row = 0; row < height; row += rowsPerBand) {
        const int rows = std::min(rowsPerBand, height - row);
        const std::uint8_t* first = pixels + static_cast<std::size_t>(row) * stride;
        // Padded rows are packed into band first; rows already tight are sent straight from the
        // caller's buffer.
        if (stride != rowBytes) {
            band.resize(rowBytes * static_cast<std::size_t>(rows));
            for (int r = 0; r < rows; ++r)
                std::memcpy(band.data() + rowBytes * static_cast<std::size_t>(r),
                            first + static_cast<std::size_t>(r) * stride, rowBytes);
            first = band.data();
        }
        // Each band lands at y + row, and its data length is exactly rowBytes * rows.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, width, static_cast<std::uint16_t>(rows), x,
                      static_cast<std::int16_t>(y + row), 0, depth, static_cast<std::uint32_t>(rowBytes * rows), first);
    }
}

}  // namespace vividra::x11
