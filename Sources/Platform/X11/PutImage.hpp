#pragma once
// Pictures handed to the X server: through shared memory (MIT-SHM), where the server copies
// the pixels from a memory file, so a full-screen picture costs the sender a copy into memory
// instead of megabytes written to the socket; or through the socket, in bands of rows.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace vividra::x11 {

// MIT-SHM 1.2 or later on `c`: segments attached from a descriptor.
bool offersDescriptorSegments(xcb_connection_t* c);

// Puts `height` rows of `width` pixels (32 bits each, `stride` bytes a row, in the
// drawable's own layout) at (`x`, `y`) of `target` through a shared memory segment made for
// the call and detached after it. False, with nothing drawn, when the display offers no
// such segments or refuses this one: the caller then puts the image through the socket.
bool putImageShared(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, const std::uint8_t* pixels,
                    std::uint16_t width, std::uint16_t height, std::size_t stride, std::int16_t x, std::int16_t y,
                    std::uint8_t depth);

// The same picture through the connection's socket, in bands of rows that each fit one
// request (a band is copied first when the rows hold more than the picture's width).
void putImageInBands(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, const std::uint8_t* pixels,
                     std::uint16_t width, std::uint16_t height, std::size_t stride, std::int16_t x, std::int16_t y,
                     std::uint8_t depth);

}  // namespace vividra::x11
