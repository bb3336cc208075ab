#pragma once
// The windows on screen, for the full-screen pause rule: each with its layer, its owner
// process and its bounds. X11WindowList reads the window manager's client list;
// FakeWindowList is set by tests.

#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace vividra::platform {

struct WindowRecord {
    // 0 for a normal application window; other values for docks, desktops, panels...
    std::int64_t layer = 0;
    std::optional<std::int32_t> ownerPid;
    // In root-window pixels, top-left origin; absent when unknown.
    std::optional<QRect> bounds;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // The windows shown, front to back or back to front; nullopt when there is no list.
    virtual std::optional<std::vector<WindowRecord>> windows() const = 0;
};

// x11::clientWindows on the application's connection: mapped windows only; layer 0 for normal
// windows (type _NET_WM_WINDOW_TYPE_NORMAL or none), 1 for every other type; the owner
// from _NET_WM_PID; the bounds of the client area in root coordinates.
class X11WindowList final : public WindowList {
public:
    std::optional<std::vector<WindowRecord>> windows() const override;
};

class FakeWindowList final : public WindowList {
public:
    std::optional<std::vector<WindowRecord>> windows() const override { return list; }
    std::optional<std::vector<WindowRecord>> list = std::vector<WindowRecord>{};
};

}  // namespace vividra::platform
