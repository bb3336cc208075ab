#pragma once
// A dbus-daemon of one test alone, stopped with it: tests connect to its address in place
// of the system or session bus.

#include <optional>
#include <string>

#include "Platform/System/Processes.hpp"

namespace vividra::test {

class PrivateBus {
public:
    // Throws std::runtime_error when the daemon does not start or names no address.
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // "unix:path=…,guid=…"
    const std::string& address() const { return address_; }

private:
    std::optional<platform::ChildProcess> daemon_;
    std::string address_;
};

}  // namespace vividra::test
