// A bounded connection attempt to an X display.
#include "Platform/X11/DisplayProbe.hpp"

#include <xcb/xcb.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vividra::x11 {

namespace {

// What the attempt and the one waiting for it share; either may be the last to hold it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool answered = false;
};

}  // namespace

bool displayAnswers(const std::string& name, std::chrono::milliseconds bound) {
    const auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, name] {
        xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
        const bool answered = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        const std::lock_guard lock(attempt->mutex);
        attempt->done = true;
        attempt->answered = answered;
        attempt->ended.notify_all();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    attempt->ended.wait_for(lock, bound, [&] { return attempt->done; });
    return attempt->done && attempt->answered;
}

}  // namespace vividra::x11
