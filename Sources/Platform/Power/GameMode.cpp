// The game-mode daemon over sd-bus: one connection, its matches processed on the thread of
// a bus loop; every use of the bus is under the loop's mutex.
#include "Platform/Power/GameMode.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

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

struct DBusGameMode::Connection {
    bus::Loop loop;   // last to go: its thread runs the callbacks below
    sd_bus* bus = nullptr;  // the loop's
    std::atomic<bool> changed{false};
    Changed callback;

    static int onSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<Connection*>(userdata)->changed.store(true);
        return 0;
    }
};

DBusGameMode::DBusGameMode(std::string busAddress) : address_(std::move(busAddress)) {}

DBusGameMode::~DBusGameMode() = default;  // the loop stops its thread (see bus::Loop)

int DBusGameMode::observe(Changed changed) {
    if (connection_) return EALREADY;
    auto connection = std::make_shared<Connection>();
    sd_bus* opened = nullptr;
    int result = bus::open(address_, bus::Kind::user, &opened);
    if (result < 0) return -result;
    connection->loop.add(opened);
    connection->bus = opened;
    sd_bus_set_method_call_timeout(opened, callTimeoutMicroseconds);
    for (const char* rule : matches) {
        result = sd_bus_add_match(opened, nullptr, rule, &Connection::onSignal, connection.get());
        if (result < 0) return -result;
    }
    connection->callback = std::move(changed);
    // The loop's thread may outlive the monitor (when it lets go inside the callback): it
    // holds the connection weakly.
    connection->loop.start([weak = std::weak_ptr<Connection>(connection)] {
        if (const auto self = weak.lock(); self && self->changed.exchange(false) && self->callback) self->callback();
    });
    connection_ = std::move(connection);
    return 0;
}

std::optional<bool> DBusGameMode::isActive() {
    const auto connection = connection_;
    if (!connection) return std::nullopt;
    std::optional<bool> active;
    {
        std::lock_guard lock(connection->loop.mutex());
        const bus::PropertyReply reply(connection->bus, service, objectPath, interface, "ClientCount",
                                       std::chrono::microseconds(callTimeoutMicroseconds));
        std::int32_t clients = 0;
        if (reply.message()) {
            if (sd_bus_message_read(reply.message(), "v", "i", &clients) >= 0) active = clients > 0;
        } else if (reply.noOwner()) {
            active = false;  // no daemon: no game holds Game Mode
        }
    }
    // The call may have read signals into the connection's queue: let the thread see them.
    connection->loop.wake();
    return active;
}

}  // namespace vividra::platform
