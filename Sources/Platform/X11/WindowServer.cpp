// The window server over a connection of the extension's own.
#include "Platform/X11/WindowServer.hpp"

namespace vividra::platform {

// Nothing connects here; the first outputs() or windows() call opens the connection.
X11WindowServer::X11WindowServer(std::string display) : display_(std::move(display)) {}

X11WindowServer::~X11WindowServer() = default;

x11::Connection* X11WindowServer::connection() {
    // A connection the server closed is dropped here, so the next lines try to connect anew.
    if (connection_ && connection_->hasError()) connection_.reset();
    if (!connection_) {
        try {
            connection_ = std::make_unique<x11::Connection>(display_.empty() ? nullptr : display_.c_str());
        } catch (const x11::Unavailable&) {
            return nullptr;  // no display now; asked again at the next call
        }
    }
    // Nothing here waits for events, so each use drains whatever queued up since the last one.
    connection_->drainEvents();
    return connection_.get();
}

template <typename Read>
auto X11WindowServer::withConnection(Read read) -> std::optional<decltype(read(std::declval<x11::Connection&>()))> {
    std::lock_guard lock(mutex_);
    x11::Connection* x = connection();
    if (!x) return std::nullopt;
    try {
        return read(*x);
    } catch (const x11::Unavailable&) {
        connection_.reset();  // the server went away while answering
        return std::nullopt;
    }
}

std::optional<std::vector<x11::Output>> X11WindowServer::outputs() {
    return withConnection([](x11::Connection& x) { return x11::outputs(x); });
}

std::optional<std::vector<x11::WindowRecord>> X11WindowServer::windows() {
    auto windows = withConnection([](x11::Connection& x) { return x11::clientWindows(x); });
    // clientWindows returns its own optional, so two are nested here. They are flattened: nullopt
    // means either no display or no window manager.
    return windows ? *windows : std::nullopt;
}

}  // namespace vividra::platform
