#pragma once
// What the extension asks of the window server: the monitors (RandR outputs with their
// frames and EDIDs) and the windows on screen. X11WindowServer reads them over a connection
// of its own; FakeWindowServer is set by tests.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/X11/Outputs.hpp"
#include "Platform/X11/WindowList.hpp"

namespace vividra::platform {

class WindowServer {
public:
    virtual ~WindowServer() = default;
    // The monitors, the primary one first; none when there is no display. Any thread.
    virtual std::optional<std::vector<x11::Output>> outputs() = 0;
    // The windows on screen, back to front; none when there is no list. Any thread.
    virtual std::optional<std::vector<x11::WindowRecord>> windows() = 0;
};

// $DISPLAY (or the display named), connected on first use and again after the server
// closed the connection; one caller at a time uses it.
class X11WindowServer final : public WindowServer {
public:
    explicit X11WindowServer(std::string display = {});
    ~X11WindowServer() override;
    std::optional<std::vector<x11::Output>> outputs() override;
    std::optional<std::vector<x11::WindowRecord>> windows() override;

private:
    // The connection, opened when needed; null when there is no display. Under `mutex_`.
    x11::Connection* connection();
    // `read` on the connection under the mutex; none without a display or when the server
    // went away meanwhile.
    template <typename Read>
    auto withConnection(Read read) -> std::optional<decltype(read(std::declval<x11::Connection&>()))>;

    std::string display_;
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
};

class FakeWindowServer final : public WindowServer {
public:
    std::optional<std::vector<x11::Output>> outputs() override {
        std::lock_guard lock(mutex_);
        return outputs_;
    }
    std::optional<std::vector<x11::WindowRecord>> windows() override {
        std::lock_guard lock(mutex_);
        ++windowReads_;
        return windows_;
    }
    void setOutputs(std::optional<std::vector<x11::Output>> outputs) {
        std::lock_guard lock(mutex_);
        outputs_ = std::move(outputs);
    }
    void setWindows(std::optional<std::vector<x11::WindowRecord>> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }
    // How often the window list was asked for.
    int windowReads() const {
        std::lock_guard lock(mutex_);
        return windowReads_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<x11::Output>> outputs_ = std::vector<x11::Output>{};
    std::optional<std::vector<x11::WindowRecord>> windows_ = std::vector<x11::WindowRecord>{};
    int windowReads_ = 0;
};

}  // namespace vividra::platform
