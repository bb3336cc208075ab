#pragma once
// The X display as the desktop services reach it: one xcb connection of their own
// (not Qt's), interned atoms, replies freed on scope exit and the property helpers.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace vividra::x11 {

// An xcb reply, freed with free().
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

// The X display cannot be reached or refused a request.
struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    // Connects to $DISPLAY. Throws Unavailable when there is no display.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection of the process's desktop services, opened on first use on the main
    // thread; its events are read and dropped by the event loop (nothing here waits for
    // events; errors of requests that matter are asked for with checked requests).
    static Connection& shared();

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

    // The atom of `name`, interned once.
    xcb_atom_t atom(std::string_view name);

    // Reads a 32-bit property (CARDINAL, WINDOW, ATOM, PIXMAP...) of any type.
    std::vector<std::uint32_t> cardinals(xcb_window_t window, std::string_view property);
    // Reads a byte property; nullopt when the window has none.
    std::optional<std::string> bytes(xcb_window_t window, std::string_view property);

    void setCardinals(xcb_window_t window, std::string_view property, xcb_atom_t type,
                      std::span<const std::uint32_t> values);
    void setBytes(xcb_window_t window, std::string_view property, xcb_atom_t type, std::string_view value);

    void flush() { xcb_flush(connection_); }
    // Waits until the server has handled every request sent so far.
    void sync();

private:
    void drainEvents();

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vividra::x11
