#pragma once
// One xcb connection to an X display: interned atoms, replies freed on scope exit and the
// property helpers. Shared by the application's desktop services and the agent's presenter.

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

// A rectangle in X pixels of the root window.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
};

// Not thread-safe: one thread uses a connection at a time.
class Connection {
public:
    // Connects to `display` (":N"), or to $DISPLAY when none is given. Throws Unavailable
    // when there is no display.
    explicit Connection(const char* display = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    // The descriptor an event loop watches; `drainEvents` reads what arrived.
    int fileDescriptor() const { return xcb_get_file_descriptor(connection_); }
    // Reads and drops every event that has arrived (nothing here waits for events; errors
    // of requests that matter are asked for with checked requests).
    void drainEvents();
    // Whether the server closed the connection or it failed.
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }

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
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
};

}  // namespace vividra::x11
