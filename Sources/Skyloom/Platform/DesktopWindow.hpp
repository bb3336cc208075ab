#pragma once
// The borderless window of one display's wallpaper: below every other window, on every
// workspace, never focused, clicks passing through to the desktop, black until its
// player draws. X11DesktopWindows makes real X windows; FakeDesktopWindows records them.

#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

#include "Skyloom/Platform/Screens.hpp"

namespace vividra::platform {

class DesktopWindow {
public:
    // The level reported for every desktop window: the platform's desktop-window level
    // plus one (below every normal window, above the desktop itself).
    static constexpr std::int64_t level = -2147483628 + 1;

    virtual ~DesktopWindow() = default;

    // The native window a player draws into (the X window id; 0 for a fake).
    virtual std::uint64_t nativeId() const = 0;
    virtual QRect frame() const = 0;
    // Moves and resizes the window, redisplaying it.
    virtual void setFrame(const QRect& frame) = 0;
    // 0.0 (fully transparent) to 1.0 (opaque).
    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    // Shows the window without activating the application, behind the other windows of
    // its level, so that whatever already plays there stays in sight.
    virtual void show() = 0;
    // Brings the window to the front of its level.
    virtual void raise() = 0;
    // Hides the window for good; the native window goes with the object.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
    // Whether clicks pass through the window to the desktop.
    virtual bool ignoresMouse() const = 0;
    // Never: a desktop window takes no keyboard focus and is never the main window.
    bool canBecomeKey() const { return false; }
    bool canBecomeMain() const { return false; }
};

class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // A new hidden window over the screen's full frame, at alpha 0.0.
    virtual std::unique_ptr<DesktopWindow> create(const DisplayScreen& screen) = 0;
};

// X windows of type _NET_WM_WINDOW_TYPE_DESKTOP, below, sticky, skipped by taskbar and
// pager, without decorations or input focus, with an empty input shape (click-through)
// and the opacity in _NET_WM_WINDOW_OPACITY.
class X11DesktopWindows final : public DesktopWindows {
public:
    std::unique_ptr<DesktopWindow> create(const DisplayScreen& screen) override;
};

// Windows in memory; each keeps its state in a record the factory also holds, so that
// tests can look at a window after its session has released it.
class FakeDesktopWindows final : public DesktopWindows {
public:
    struct State {
        QRect frame;
        double alpha = 0.0;
        bool shown = false;
        bool raised = false;
        bool closed = false;
        bool destroyed = false;
        int frameChanges = 0;
    };

    std::unique_ptr<DesktopWindow> create(const DisplayScreen& screen) override;

    // Every window created, in order.
    std::vector<std::shared_ptr<State>> created;
    // Windows neither closed nor destroyed.
    std::size_t open() const;
};

}  // namespace vividra::platform
