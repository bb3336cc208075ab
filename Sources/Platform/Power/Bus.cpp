// sd-bus connections, property reads and the thread that processes a reader's buses.
#include "Platform/Power/Bus.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

namespace vividra::platform::bus {

// For a given address, a new bus is set to that address, made a bus client and started.
int open(const std::string& address, Kind kind, sd_bus** bus) {
    *bus = nullptr;
    if (address.empty()) {
        const int result = kind == Kind::user ? sd_bus_open_user(bus) : sd_bus_open_system(bus);
        // Failure leaves *bus null, so the caller never sees a half-made bus.
        if (result < 0) *bus = nullptr;
        return result;
    }
    int result = sd_bus_new(bus);
    if (result < 0) return result;
    // The first failing step stops the chain; sd_bus_unref returns null, so *bus ends null.
    if ((result = sd_bus_set_address(*bus, address.c_str())) < 0 || (result = sd_bus_set_bus_client(*bus, 1)) < 0 ||
        (result = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
    }
    return result;
}

// Each step runs only if the previous one succeeded, so result holds the first failure.
PropertyReply::PropertyReply(sd_bus* bus, const char* service, const char* path, const char* interface,
                             const char* property, std::chrono::microseconds timeout) {
    sd_bus_message* call = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL
    int result = sd_bus_message_new_method_call(bus, &call, service, path, "org.freedesktop.DBus.Properties", "Get");
    // With auto-start off, a name without an owner fails with an error and does not activate the
    // service.
    if (result >= 0) result = sd_bus_message_set_auto_start(call, 0);
    if (result >= 0) result = sd_bus_message_append(call, "ss", interface, property);
    if (result >= 0) result = sd_bus_call(bus, call, static_cast<std::uint64_t>(timeout.count()), &error, &reply_);
    if (result < 0) {
        reply_ = sd_bus_message_unref(reply_);
        // noOwner is set only for these two error names; a timeout or any other error leaves it
        // false.
        noOwner_ = sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
                   sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NameHasNoOwner");
    }
    // The error and the call are released on every path, success included.
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
}

PropertyReply::~PropertyReply() { sd_bus_message_unref(reply_); }

}  // namespace vividra::platform::bus

// ---- Loop

namespace vividra::platform::bus {

struct Loop::State {
    std::mutex mutex;  // every use of the buses
    std::vector<sd_bus*> buses;  // closed with the state
    // Indexed like buses: failed[i] belongs to buses[i].
    std::vector<bool> failed;    // the thread's: buses no longer processed
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::function<void()> afterRound;
    std::thread thread;

    ~State() {
        // This runs when the last owner (the Loop or its thread) lets go, so a bus is never closed
        // while the thread is processing it.
        for (sd_bus* bus : buses) sd_bus_flush_close_unref(bus);
        if (wake >= 0) ::close(wake);
    }

    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }

    static std::uint64_t nowMicroseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Example: 2 s and 500 000 000 ns give 2 500 000 µs. This is the monotonic clock that
        // sd_bus_get_timeout uses.
        return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    }

    // Processes what arrived, runs `afterRound`, waits for more.
    static void run(const std::shared_ptr<State>& self) {
        // fds[0] is always the wake eventfd, followed by one entry per live bus.
        std::vector<pollfd> fds;
        while (!self->stopping.load()) {
            int timeout = -1;
            fds.assign(1, pollfd{self->wake, POLLIN, 0});
            {
                std::lock_guard lock(self->mutex);
                for (std::size_t index = 0; index < self->buses.size(); ++index) {
                    if (self->failed[index]) continue;
                    sd_bus* bus = self->buses[index];
                    int result = 0;
                    // sd_bus_process returns 0 once no message is left and a negative number on
                    // failure.
                    while ((result = sd_bus_process(bus, nullptr)) > 0) {
                    }
                    const int fd = sd_bus_get_fd(bus);
                    const int events = sd_bus_get_events(bus);
                    // A failed bus is skipped from now on but stays open in buses until the state
                    // goes.
                    if (result < 0 || fd < 0 || events < 0) {
                        self->failed[index] = true;
                        continue;
                    }
                    fds.push_back(pollfd{fd, static_cast<short>(events), 0});
                    std::uint64_t until = 0;
                    // UINT64_MAX means no deadline.
                    if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
                        const std::uint64_t now = nowMicroseconds();
                        const int wait =
                            until > now ? static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60'000)) : 0;
                        timeout = timeout < 0 ? wait : std::min(timeout, wait);
                    }
                }
                // Only the wake entry left means no live bus remains, so the thread ends.
                if (fds.size() == 1) return;
            }
            // afterRound runs outside the lock so it can call on the buses under the mutex itself.
            if (self->afterRound) self->afterRound();
            // This is checked again because afterRound may have destroyed the Loop.
            if (self->stopping.load()) return;
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                // Draining the counter keeps the next poll from returning at once.
                [[maybe_unused]] const auto read = ::read(self->wake, &count, sizeof count);
            }
        }
    }
};

// If eventfd fails, wake stays -1 and start does nothing.
Loop::Loop() : state_(std::make_shared<State>()) {
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Loop::~Loop() {
    state_->stopping.store(true);
    if (state_->wake >= 0) state_->signal();
    // A thread cannot join itself. The thread's own shared_ptr keeps the state alive after the
    // detach.
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // the thread holds the state and ends after this round
    } else if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

void Loop::add(sd_bus* bus) {
    std::lock_guard lock(state_->mutex);
    state_->buses.push_back(bus);
    state_->failed.push_back(false);
}

void Loop::start(std::function<void()> afterRound) {
    if (state_->thread.joinable() || state_->wake < 0) return;
    state_->afterRound = std::move(afterRound);
    // The thread holds its own copy of the state pointer.
    state_->thread = std::thread([state = state_] { State::run(state); });
}

std::mutex& Loop::mutex() const { return state_->mutex; }

void Loop::wake() const { state_->signal(); }

}  // namespace vividra::platform::bus

// ---- Watch

namespace vividra::platform::bus {

struct Watch::State {
    Loop loop;  // last to go: its thread runs the callbacks below
    sd_bus* bus = nullptr;  // the loop's
    // Any number of matching signals in one round set this once, so changed runs once per round.
    std::atomic<bool> heard{false};
    std::function<void()> changed;

    // Returning 0 lets other handlers of the message still run.
    static int onSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<State*>(userdata)->heard.store(true);
        return 0;
    }
};

Watch::~Watch() = default;  // the loop stops its thread (see Loop)

int Watch::start(const std::string& address, Kind kind, const std::vector<std::string>& rules,
                 std::function<void()> changed) {
    if (state_) return EALREADY;
    auto state = std::make_shared<State>();
    sd_bus* opened = nullptr;
    // The negative sd-bus error is negated into the positive number that start returns.
    if (const int result = open(address, kind, &opened); result < 0) return -result;
    // From here the loop owns the bus, so an early return closes it when the state goes.
    state->loop.add(opened);
    state->bus = opened;
    for (const std::string& rule : rules) {
        // With a null slot, each match lasts as long as the bus.
        if (const int result = sd_bus_add_match(opened, nullptr, rule.c_str(), &State::onSignal, state.get()); result < 0)
            return -result;
    }
    state->changed = std::move(changed);
    // The loop's thread may outlive the watch (when it lets go inside the callback): it
    // holds the state weakly.
    state->loop.start([weak = std::weak_ptr<State>(state)] {
        // exchange clears the flag. For example, three signals in a round give one call to
        // changed.
        if (const auto self = weak.lock(); self && self->heard.exchange(false) && self->changed) self->changed();
    });
    // state_ is set only after full success, so a failed start can be tried again.
    state_ = std::move(state);
    return 0;
}

sd_bus* Watch::bus() const { return state_ ? state_->bus : nullptr; }

// Requires a successful start, since state_ is dereferenced.
const Loop& Watch::loop() const { return state_->loop; }

}  // namespace vividra::platform::bus
