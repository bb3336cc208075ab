#pragma once
// The X display as the application's desktop services reach it: one connection of their
// own (not Qt's), opened on first use on the main thread, its events drained by Qt's loop.

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

// The connection of the process's desktop services; it lives until the process ends.
// Throws Unavailable when there is no display.
Connection& shared();

}  // namespace vividra::x11
