#pragma once
// A private X display for tests that draw: Xvfb on a free display number and an EWMH
// window manager (openbox) on it, both started by the test program itself and stopped
// with it, so a test can create real windows, read their X properties and grab pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vividra::test {

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of `width`×`height`, waits until it accepts clients,
    // starts the window manager and waits until it manages the screen. Throws
    // std::runtime_error when either does not come up.
    VirtualDisplay(int width = 1920, int height = 1080);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", also exported as DISPLAY.
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

// The X window manager's name on the display, read from the root window's
// _NET_SUPPORTING_WM_CHECK window; empty when no EWMH window manager runs.
std::string windowManagerName(const std::string& display);

// The bytes of property `name` on X window `window` of the current display (any type,
// any format); nullopt when the window has no such property.
std::optional<std::string> windowProperty(unsigned long window, const std::string& name);

// The name of the atom `atom` on the current display ("" when unknown).
std::string atomName(std::uint32_t atom);

// The root window of the current display.
unsigned long rootWindow();

// The colour shown on the screen at (x, y) of the root window, as 0xRRGGBB.
std::uint32_t screenPixel(int x, int y);

// The number of rectangles in the input shape of X window `window` (0: clicks pass through).
int inputShapeRectangles(unsigned long window);

}  // namespace vividra::test
