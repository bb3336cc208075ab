// The game-mode daemon over sd-bus: one connection, its matches processed on a thread of
// its own that polls the bus and a wake-up descriptor; every use of the bus is under the
// connection's mutex, which the thread lets go while it waits.
#include "Platform/Power/GameMode.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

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
    std::mutex mutex;  // every use of `bus`
    sd_bus* bus = nullptr;
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> changed{false};
    Changed callback;
    std::thread thread;

    ~Connection() {
        if (bus) sd_bus_flush_close_unref(bus);
        if (wake >= 0) ::close(wake);
    }

    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }

    static int onSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<Connection*>(userdata)->changed.store(true);
        return 0;
    }

    // Processes what arrived, tells the observer, waits for more; ends when stopped or
    // when the bus has gone.
    static void run(const std::shared_ptr<Connection>& self) {
        while (!self->stopping.load()) {
            pollfd fds[2] = {{-1, 0, 0}, {self->wake, POLLIN, 0}};
            int timeout = -1;
            {
                std::lock_guard lock(self->mutex);
                int result = 0;
                while ((result = sd_bus_process(self->bus, nullptr)) > 0) {
                }
                if (result < 0) return;
                fds[0].fd = sd_bus_get_fd(self->bus);
                const int events = sd_bus_get_events(self->bus);
                if (fds[0].fd < 0 || events < 0) return;
                fds[0].events = static_cast<short>(events);
                std::uint64_t until = 0;
                if (sd_bus_get_timeout(self->bus, &until) > 0 && until != UINT64_MAX) {
                    timespec now{};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    const std::uint64_t current =
                        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
                    timeout = until > current ? static_cast<int>(std::min<std::uint64_t>((until - current + 999) / 1000, 60'000)) : 0;
                }
            }
            if (self->changed.exchange(false) && self->callback) self->callback();
            if (self->stopping.load()) return;
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(self->wake, &count, sizeof count);
            }
        }
    }
};

DBusGameMode::DBusGameMode(std::string busAddress) : address_(std::move(busAddress)) {}

DBusGameMode::~DBusGameMode() {
    if (!connection_) return;
    connection_->stopping.store(true);
    connection_->signal();
    if (connection_->thread.get_id() == std::this_thread::get_id()) {
        connection_->thread.detach();  // the thread holds the connection and ends after the callback
    } else if (connection_->thread.joinable()) {
        connection_->thread.join();
    }
}

int DBusGameMode::observe(Changed changed) {
    if (connection_) return EALREADY;
    auto connection = std::make_shared<Connection>();
    connection->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection->wake < 0) return errno;
    int result = bus::open(address_, bus::Kind::user, &connection->bus);
    if (result < 0) return -result;
    sd_bus_set_method_call_timeout(connection->bus, callTimeoutMicroseconds);
    for (const char* rule : matches) {
        result = sd_bus_add_match(connection->bus, nullptr, rule, &Connection::onSignal, connection.get());
        if (result < 0) return -result;
    }
    connection->callback = std::move(changed);
    connection->thread = std::thread([connection] { Connection::run(connection); });
    connection_ = std::move(connection);
    return 0;
}

std::optional<bool> DBusGameMode::isActive() {
    const auto connection = connection_;
    if (!connection) return std::nullopt;
    std::optional<bool> active;
    {
        std::lock_guard lock(connection->mutex);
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
    connection->signal();
    return active;
}

}  // namespace vividra::platform
