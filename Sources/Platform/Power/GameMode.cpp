// The game-mode daemon over sd-bus: one connection whose matches a bus watch follows;
// every use of the bus is under its loop's mutex.
#include "Platform/Power/GameMode.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "Platform/Power/Bus.hpp"

namespace vividra::platform {

namespace {

constexpr std::uint64_t callTimeoutMicroseconds = 5'000'000;

// Signals after which the count may differ: the daemon's own, its property changes, and
// its name gaining or losing an owner.
const char* const matches[] = {
    "type='signal',path='/com/feralinteractive/GameMode',interface='com.feralinteractive.GameMode'",
    "type='signal',path='/com/feralinteractive/GameMode',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged'",
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='com.feralinteractive.GameMode'",
};

}  // namespace

DBusGameMode::DBusGameMode(std::string busAddress) : address_(std::move(busAddress)) {}

DBusGameMode::~DBusGameMode() = default;  // the watch stops its thread (see bus::Watch)

int DBusGameMode::observe(Changed changed) {
    if (watch_) return EALREADY;
    auto watch = std::make_shared<bus::Watch>();
    const int result = watch->start(address_, bus::Kind::user, {std::begin(matches), std::end(matches)}, std::move(changed));
    if (result != 0) return result;
    {
        std::lock_guard lock(watch->loop().mutex());
        sd_bus_set_method_call_timeout(watch->bus(), callTimeoutMicroseconds);
    }
    watch_ = std::move(watch);
    return 0;
}

std::optional<bool> DBusGameMode::isActive() {
    const auto watch = watch_;
    if (!watch) return std::nullopt;
    std::optional<bool> active;
    {
        std::lock_guard lock(watch->loop().mutex());
        const bus::PropertyReply reply(watch->bus(), service, objectPath, interface, "ClientCount",
                                       std::chrono::microseconds(callTimeoutMicroseconds));
        std::int32_t clients = 0;
        if (reply.message()) {
            if (sd_bus_message_read(reply.message(), "v", "i", &clients) >= 0) active = clients > 0;
        } else if (reply.noOwner()) {
            active = false;  // no daemon: no game holds Game Mode
        }
    }
    // The call may have read signals into the connection's queue: let the thread see them.
    watch->loop().wake();
    return active;
}

}  // namespace vividra::platform
