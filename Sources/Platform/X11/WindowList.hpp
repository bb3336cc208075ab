#pragma once
// The windows on screen as the window manager lists them, for the full-screen pause rules
// of the application's desktop engine and of the extension: each with its layer, its
// owner process and its bounds in root-window pixels (top-left origin, as X11 has it).

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

struct WindowRecord {
    // 0 for a normal application window; other values for docks, desktops, panels...
    std::int64_t layer = 0;
    std::optional<std::int32_t> ownerPid;
    // The client area in root-window pixels; absent when unknown.
    std::optional<Rect> bounds;

    bool operator==(const WindowRecord&) const = default;
};

// _NET_CLIENT_LIST_STACKING of the root window, back to front: viewable windows only;
// layer 0 for normal windows (type _NET_WM_WINDOW_TYPE_NORMAL or none), 1 for every
// other type; the owner from _NET_WM_PID. None when no EWMH window manager runs.
std::optional<std::vector<WindowRecord>> clientWindows(Connection& connection);

}  // namespace vividra::x11
