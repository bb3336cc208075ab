// The child process and its window.
#include "Support/OtherProcessWindow.hpp"

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vividra::test {

// In the parent the constructor returns at once with the child's pid; the child never returns from
// it, mapping its window and then serving unmap requests until it is killed.
OtherProcessWindow::OtherProcessWindow(int x, int y, int width, int height, bool fullscreen) {
    // The child waits for SIGUSR1 with sigwait: block it before the fork so that an early
    // request is kept for it rather than ending it.
    sigset_t unmapSignal;
    sigemptyset(&unmapSignal);
    sigaddset(&unmapSignal, SIGUSR1);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &unmapSignal, &previous);
    pid_ = ::fork();
    if (pid_ != 0) {
        // The parent puts its previous mask back right after the fork; only the child keeps
        // SIGUSR1 blocked.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The child is already set to die with its parent, so a crashed test leaves no window behind;
    // the null name takes the display from DISPLAY.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    };
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                      nullptr);
    const std::uint32_t pid = ::getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Motif hints: flags 2 marks the decorations field as given, and decorations 0 asks for none.
    const std::uint32_t motif[] = {2, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, 5,
                        motif);
    // Set before mapping, so the window manager sees the full-screen state as the window's initial
    // state.
    if (fullscreen) {
        const std::uint32_t state = atom("_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_map_window(c, window);
    xcb_flush(c);
    int received = 0;
    // Each SIGUSR1 withdraws the window again; the loop ends only when sigwait fails, and _exit
    // then skips the atexit handlers and destructors the child copied from the parent.
    while (sigwait(&unmapSignal, &received) == 0) {
        xcb_unmap_window(c, window);
        // The window manager learns of a withdrawal from the synthetic unmap notice (ICCCM).
        xcb_unmap_notify_event_t notice{};
        notice.response_type = XCB_UNMAP_NOTIFY;
        notice.event = screen->root;
        notice.window = window;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&notice));
        xcb_flush(c);
    }
    ::_exit(0);
}

OtherProcessWindow::~OtherProcessWindow() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Only sends the signal: the window is withdrawn later, when the child gets to it.
void OtherProcessWindow::unmap() const { ::kill(pid_, SIGUSR1); }

}  // namespace vividra::test
