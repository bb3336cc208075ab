#pragma once
// The desktop engine's platform on Linux: RandR screens, the X root background, X11
// desktop windows, libmpv players, D-Bus system events, sysfs batteries, the window
// manager's client list, the main thread's timers and the system clock.

#include "Skyloom/DesktopEngine/DesktopEngine.hpp"

namespace vividra {

struct LinuxDesktopServices {
    platform::X11Screens screens;
    platform::X11DesktopPicture desktopPicture;
    platform::X11DesktopWindows windows;
    MpvPlayers players;
    platform::LinuxSystemEvents events;
    platform::SysfsPowerSources powerSources;
    platform::X11WindowList windowList;

    DesktopEngine::Services services();
};

}  // namespace vividra
