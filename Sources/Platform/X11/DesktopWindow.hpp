#pragma once
// The X window of one display's wallpaper: desktop type, below every other window, on every
// workspace, never focused, clicks passing through to the desktop, black until drawn into.
// The application's desktop windows and the agent's presenter both make theirs here.

#include <xcb/xcb.h>

#include <optional>
#include <string_view>

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

// An X window of type _NET_WM_WINDOW_TYPE_DESKTOP, below, sticky, skipped by taskbar and
// pager, without decorations or input focus, with an empty input shape (click-through)
// and its opacity in _NET_WM_WINDOW_OPACITY. Created unmapped at opacity 0; destroyed
// with the object.
class DesktopWindow {
public:
    DesktopWindow(Connection& connection, const Rect& frame, std::string_view title, std::string_view windowClass);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    xcb_window_t id() const { return id_; }
    const Rect& frame() const { return frame_; }
    // Moves and resizes the window and clears it to its background.
    void setFrame(const Rect& frame);
    // Where the window lies on the root now (a window manager may have put its frame
    // elsewhere than asked); nullopt when the server does not answer.
    std::optional<Rect> placement() const;
    // 0.0 (fully transparent) to 1.0 (opaque), clamped.
    void setOpacity(double opacity);
    // Maps the window below the other windows of its level.
    void showBelow();
    // Brings the window to the front of its level.
    void raise();
    // Unmaps the window.
    void hide();

private:
    void restack(std::uint32_t mode);
    void setNormalHints();

    Connection& x_;
    xcb_window_t id_ = 0;
    Rect frame_;
};

}  // namespace vividra::x11
