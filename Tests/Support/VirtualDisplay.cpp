// Starting and stopping Xvfb and openbox for the gui tests.
#include "Support/VirtualDisplay.hpp"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vividra::test {
namespace {

// Starts `arguments` as a child that dies with this process; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& arguments, int keepOpen = -1) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (!std::getenv("VIVIDRA_X_LOG")) ::dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepOpen) ::close(fd);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void stop(pid_t& child) {
    if (child <= 0) return;
    ::kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            child = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
}

// True once the window manager manages new windows: a probe window, mapped, receives
// WM_STATE from it. The check window appears before the window manager handles map
// requests, and a window mapped in that gap stays unmanaged, so each try maps a new probe.
bool windowManagerManages(const std::string& display, std::chrono::steady_clock::time_point deadline) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 8, "WM_STATE"), nullptr);
    const xcb_atom_t wmState = atom ? atom->atom : XCB_ATOM_NONE;
    std::free(atom);
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        const xcb_window_t probe = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        const auto tryUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!managed && std::chrono::steady_clock::now() < tryUntil) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, probe, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr);
            managed = reply && reply->type != XCB_ATOM_NONE;
            std::free(reply);
            if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        xcb_destroy_window(connection, probe);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return managed;
}

}  // namespace

std::string windowManagerName(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    std::string name;
    xcb_ewmh_connection_t ewmh;
    if (xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr)) {
        xcb_window_t check = 0;
        if (xcb_ewmh_get_supporting_wm_check_reply(
                &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, ewmh.screens[0]->root), &check, nullptr)) {
            xcb_ewmh_get_utf8_strings_reply_t reply;
            if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, check), &reply, nullptr)) {
                name.assign(reply.strings, reply.strings_len);
                xcb_ewmh_get_utf8_strings_reply_wipe(&reply);
            }
        }
        xcb_ewmh_connection_wipe(&ewmh);
    }
    xcb_disconnect(connection);
    return name;
}

namespace {

// One connection to the current display for the property readers.
xcb_connection_t* connection() {
    static xcb_connection_t* shared = xcb_connect(nullptr, nullptr);
    return shared;
}

}  // namespace

std::optional<std::string> windowProperty(unsigned long window, const std::string& name) {
    xcb_connection_t* c = connection();
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return std::nullopt;
    const xcb_atom_t property = atom->atom;
    std::free(atom);
    if (property == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::string> value;
    if (reply->type != XCB_ATOM_NONE) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        value.emplace(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
}

std::string atomName(std::uint32_t atom) {
    xcb_connection_t* c = connection();
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

unsigned long rootWindow() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

std::uint32_t screenPixel(int x, int y) {
    xcb_connection_t* c = connection();
    const auto root = static_cast<xcb_window_t>(rootWindow());
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1,
                      1, ~0U),
        nullptr);
    if (!reply) return 0;
    std::uint32_t pixel = 0;
    if (xcb_get_image_data_length(reply) >= 4) std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    std::free(reply);
    return pixel & 0xFFFFFF;
}

int inputShapeRectangles(unsigned long window) {
    xcb_connection_t* c = connection();
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(window), XCB_SHAPE_SK_INPUT), nullptr);
    if (!reply) return -1;
    const int count = xcb_shape_get_rectangles_rectangles_length(reply);
    std::free(reply);
    return count;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("cannot create a pipe for Xvfb");
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                     "-noreset", "+extension", "RANDR"},
                    pipe[1]);
    ::close(pipe[1]);
    std::string number;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    if (server_ <= 0 || number.empty()) {
        stop(server_);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);

    windowManager_ = spawn({"openbox", "--sm-disable"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (windowManagerName(name_).empty()) {
        if (std::chrono::steady_clock::now() > deadline || ::waitpid(windowManager_, nullptr, WNOHANG) != 0) {
            stop(windowManager_);
            stop(server_);
            throw std::runtime_error("the window manager did not start on " + name_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!windowManagerManages(name_, deadline)) {
        stop(windowManager_);
        stop(server_);
        throw std::runtime_error("the window manager on " + name_ + " does not manage windows");
    }
}

VirtualDisplay::~VirtualDisplay() {
    stop(windowManager_);
    stop(server_);
}

}  // namespace vividra::test
