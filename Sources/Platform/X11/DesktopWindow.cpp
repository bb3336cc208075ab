// Desktop-level X windows.
#include "Platform/X11/DesktopWindow.hpp"

#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <unistd.h>

namespace vividra::x11 {

// Every property is set before the window is first mapped, so a window manager reads them all when
// it starts managing it. The frame is cast to 16-bit X coordinates. x_ is a reference, so the
// Connection must outlive this window.
DesktopWindow::DesktopWindow(Connection& connection, const Rect& frame, std::string_view title,
                             std::string_view windowClass)
    : x_(connection), frame_(frame) {
    xcb_connection_t* c = x_.get();
    id_ = xcb_generate_id(c);
    // The value list follows the ascending order of the mask bits: background pixel first, then
    // border pixel.
    const std::uint32_t values[] = {x_.screen()->black_pixel, x_.screen()->black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, x_.root(), static_cast<std::int16_t>(frame_.x),
                      static_cast<std::int16_t>(frame_.y), static_cast<std::uint16_t>(frame_.width),
                      static_cast<std::uint16_t>(frame_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x_.screen()->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, values);

    const std::array<std::uint32_t, 1> type{x_.atom("_NET_WM_WINDOW_TYPE_DESKTOP")};
    x_.setCardinals(id_, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, type);
    const std::array<std::uint32_t, 4> state{x_.atom("_NET_WM_STATE_BELOW"), x_.atom("_NET_WM_STATE_STICKY"),
                                             x_.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                             x_.atom("_NET_WM_STATE_SKIP_PAGER")};
    x_.setCardinals(id_, "_NET_WM_STATE", XCB_ATOM_ATOM, state);
    // In _NET_WM_DESKTOP the value 0xFFFFFFFF means every desktop, so the window stays on every
    // workspace.
    const std::array<std::uint32_t, 1> allDesktops{0xFFFFFFFF};
    x_.setCardinals(id_, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, allDesktops);
    // WM_HINTS: input hint false (never focused), normal state.
    const std::array<std::uint32_t, 9> hints{1 | 2, 0, 1, 0, 0, 0, 0, 0, 0};
    x_.setCardinals(id_, "WM_HINTS", XCB_ATOM_WM_HINTS, hints);
    // _MOTIF_WM_HINTS: decorations given, none.
    const std::array<std::uint32_t, 5> motif{2, 0, 0, 0, 0};
    x_.setCardinals(id_, "_MOTIF_WM_HINTS", x_.atom("_MOTIF_WM_HINTS"), motif);
    const std::array<std::uint32_t, 1> pid{static_cast<std::uint32_t>(::getpid())};
    x_.setCardinals(id_, "_NET_WM_PID", XCB_ATOM_CARDINAL, pid);
    // The title is written twice: as UTF-8 for EWMH window managers, and as STRING for WM_NAME
    // readers.
    x_.setBytes(id_, "_NET_WM_NAME", x_.atom("UTF8_STRING"), title);
    x_.setBytes(id_, "WM_NAME", XCB_ATOM_STRING, title);
    // windowClass is written byte for byte, so it must already hold WM_CLASS's two NUL-terminated
    // names.
    x_.setBytes(id_, "WM_CLASS", XCB_ATOM_STRING, windowClass);
    setNormalHints();
    // The window starts fully transparent, so mapping it shows nothing until the caller raises its
    // opacity.
    setOpacity(0.0);
    // An empty input shape: every click goes to whatever lies below.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id_, 0, 0, 0, nullptr);
    // Sends the creation and every property now, rather than at some later flush.
    x_.flush();
}

DesktopWindow::~DesktopWindow() {
    xcb_destroy_window(x_.get(), id_);
    x_.flush();
}

// The normal hints are rewritten before the configure request, so the fixed size they state
// already matches the new frame when the request arrives. The values follow the mask bit order: x,
// y, width, height.
void DesktopWindow::setFrame(const Rect& frame) {
    frame_ = frame;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(frame.x), static_cast<std::uint32_t>(frame.y),
                                    static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)};
    setNormalHints();
    xcb_configure_window(x_.get(), id_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // With width and height 0, the cleared area runs to the window's edges. exposures 1 makes the
    // server send Expose, so the owner knows to redraw.
    xcb_clear_area(x_.get(), 1, id_, 0, 0, 0, 0);
    x_.flush();
}

std::optional<Rect> DesktopWindow::placement() const {
    xcb_connection_t* c = x_.get();
    // Geometry is relative to the parent, which may be a window manager's frame. The origin
    // therefore comes from translating (0, 0) to the root: a frame at (100, 50) holding the window
    // at (2, 20) gives (102, 70).
    const auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, id_), nullptr));
    const auto origin = reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id_, x_.root(), 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

void DesktopWindow::setOpacity(double opacity) {
    // Maps the clamped 0..1 onto the full 32-bit range: 1.0 gives 0xFFFFFFFF, and 0.5 gives
    // lround(2147483647.5) = 2147483648.
    const std::array<std::uint32_t, 1> value{
        static_cast<std::uint32_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 0xFFFFFFFF))};
    x_.setCardinals(id_, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, value);
    x_.flush();
}

void DesktopWindow::showBelow() {
    xcb_map_window(x_.get(), id_);
    // Maps first, then restacks; restack's flush sends both requests.
    restack(XCB_STACK_MODE_BELOW);
}

void DesktopWindow::raise() {
    restack(XCB_STACK_MODE_ABOVE);
}

void DesktopWindow::hide() {
    xcb_unmap_window(x_.get(), id_);
    x_.flush();
}

void DesktopWindow::restack(std::uint32_t mode) {
    const std::uint32_t values[] = {mode};
    // No sibling is given, so BELOW and ABOVE move the window to the bottom or top of all its
    // siblings.
    xcb_configure_window(x_.get(), id_, XCB_CONFIG_WINDOW_STACK_MODE, values);
    x_.flush();
}

// WM_NORMAL_HINTS: the position and size are the program's and fixed.
void DesktopWindow::setNormalHints() {
    const auto w = static_cast<std::uint32_t>(frame_.width);
    const auto h = static_cast<std::uint32_t>(frame_.height);
    // Word 0 holds the flags, then x, y, width and height, then the minimum size and the maximum
    // size, both set to the frame size; the other words stay 0. Equal minimum and maximum make the
    // size fixed.
    const std::array<std::uint32_t, 18> hints{1 | 2 | 4 | 8 | 16 | 32, static_cast<std::uint32_t>(frame_.x),
                                              static_cast<std::uint32_t>(frame_.y), w, h, w, h, w, h};
    x_.setCardinals(id_, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, hints);
}

}  // namespace vividra::x11
