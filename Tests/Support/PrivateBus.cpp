// The daemon writes its address to a pipe it inherits as descriptor 3.
#include "Support/PrivateBus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace vividra::test {

PrivateBus::PrivateBus() {
    int pipe[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of other children; only the write end, named in
    // inheritedDescriptors, reaches the daemon.
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for dbus-daemon");
    try {
        daemon_.emplace(platform::ChildProcess::launch(
            "/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=3"},
            platform::LaunchOptions{.captureStandardError = false, .inheritedDescriptors = {pipe[1]}}));
    } catch (...) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        throw;
    }
    ::close(pipe[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until a full line arrives or 10 s pass; the parent's write end is closed first, so the
    // daemon's exit shows as a read of 0 and ends the wait early.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{pipe[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const auto count = ::read(pipe[0], buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe[0]);
    // The address is the first line; with no newline, find gives npos and substr keeps all that
    // was read.
    address_ = text.substr(0, text.find('\n'));
    if (address_.empty()) {
        daemon_->terminate();
        throw std::runtime_error("dbus-daemon printed no address");
    }
}

// Waits up to 5 s, checking every 5 ms, for the daemon to exit after terminate.
PrivateBus::~PrivateBus() {
    daemon_->terminate();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (daemon_->isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace vividra::test
