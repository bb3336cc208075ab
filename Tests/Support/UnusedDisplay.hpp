#pragma once
// An X display number that nothing serves: no local socket (file or abstract) and no
// listener on its TCP port, for the tests of what a client does with a display it cannot
// reach.

namespace vividra::test {

// The display numbers the tests take for displays nothing serves: far above those Xvfb
// picks (the lowest free one). Display N's TCP port is 6000 + N.
inline constexpr int firstUnusedDisplay = 900;
inline constexpr int lastUnusedDisplay = 999;
inline constexpr int displayPortBase = 6000;

// Binds the TCP socket `socket` to 127.0.0.1:`port`; whether it could.
bool bindToLoopback(int socket, int port);

// A display number N of the range above, with no /tmp/.X11-unix/XN, no lock file
// /tmp/.XN-lock, no abstract socket of that name and TCP port 6000 + N free on 127.0.0.1.
// Throws std::runtime_error when the whole range is taken.
int unusedDisplayNumber();

}  // namespace vividra::test
