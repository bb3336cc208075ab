#pragma once
// A window of another process for the full-screen rules' tests: a child that maps one
// undecorated window on its own connection to the current X display (with _NET_WM_PID),
// unmaps it when asked, and is killed with the object.

#include <sys/types.h>

namespace vividra::test {

class OtherProcessWindow {
public:
    // `fullscreen` also asks the window manager for the full-screen state.
    OtherProcessWindow(int x, int y, int width, int height, bool fullscreen);
    ~OtherProcessWindow();
    OtherProcessWindow(const OtherProcessWindow&) = delete;
    OtherProcessWindow& operator=(const OtherProcessWindow&) = delete;

    pid_t pid() const { return pid_; }
    // The child withdraws its window (the process stays).
    void unmap() const;

private:
    pid_t pid_ = -1;
};

}  // namespace vividra::test
