#pragma once
// An X display number that nothing serves: no local socket (file or abstract) and no
// listener on its TCP port, for the tests of what a client does with a display it cannot
// reach.

namespace vividra::test {

// A display number N, from a range no test display takes (Xvfb picks the lowest free one),
// with no /tmp/.X11-unix/XN, no lock file /tmp/.XN-lock, no abstract socket of that name and TCP port 6000 + N free on
// 127.0.0.1. Throws std::runtime_error when the whole range is taken.
int unusedDisplayNumber();

}  // namespace vividra::test
