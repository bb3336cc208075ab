#pragma once
// The X display as the application's desktop services reach it: one connection of their
// own (not Qt's), opened on first use on the main thread, its events drained by Qt's loop.

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

// The connection of the process's desktop services; it lives until the process ends.
// Throws Unavailable when there is no display.
Connection& shared();

// The same connection, or null when there is no display (an offscreen check run): for
// the readers to whom no display means nothing to read.
Connection* sharedIfReachable();

}  // namespace vividra::x11
