#pragma once
// What the platform's D-Bus readers share (sd-bus): opening a bus by address or the user's
// or system's, reading one property of a service without starting it, and the thread that
// processes the signals of a reader's buses.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace vividra::platform::bus {

enum class Kind { user, system };

// `address` empty: the bus of `kind`. 0 or more when open; a negative error number with
// `*bus` null otherwise.
int open(const std::string& address, Kind kind, sd_bus** bus);

// The answer to org.freedesktop.DBus.Properties.Get: the reply, read up to its variant,
// or none; `noOwner` when nobody owns the service's name (it is never started).
class PropertyReply {
public:
    PropertyReply(sd_bus* bus, const char* service, const char* path, const char* interface, const char* property,
                  std::chrono::microseconds timeout);
    ~PropertyReply();
    PropertyReply(const PropertyReply&) = delete;
    PropertyReply& operator=(const PropertyReply&) = delete;

    // The reply, for sd_bus_message_read(message, "v", type, ...); null on failure.
    sd_bus_message* message() const { return reply_; }
    bool noOwner() const { return noOwner_; }

private:
    sd_bus_message* reply_ = nullptr;
    bool noOwner_ = false;
};

// Processes the messages of some buses on a thread of its own, so that the callbacks of
// their matches run there; every other use of the buses is under `mutex()`, which the
// thread lets go while it waits. A bus that fails or closes is no longer processed (it
// stays open until the loop goes); the thread ends when none is left or the loop goes.
class Loop {
public:
    Loop();
    // Stops the thread; a round that is running finishes first unless this runs inside
    // it (the thread then ends by itself). Closes the buses.
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Takes an open bus into the loop (it closes it); before `start` only.
    void add(sd_bus* bus);
    // Starts the thread, once. `afterRound` (optional) runs on it after each round of
    // processing, outside the lock.
    void start(std::function<void()> afterRound = {});
    std::mutex& mutex() const;
    // Makes the thread look again (after a call under the lock read messages it must see).
    void wake() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Follows some signals of one bus: after each round of the loop in which one or more of
// them came, `changed` runs once on the loop's thread (outside the lock). Calls on the bus
// go under `loop().mutex()`, followed by `loop().wake()`.
class Watch {
public:
    Watch() = default;
    // Stops following; a `changed` that is running finishes first unless this runs inside it.
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Opens the bus (`address` empty: the bus of `kind`), adds the match `rules` and starts
    // the thread; once. 0 when following, else a positive error number.
    int start(const std::string& address, Kind kind, const std::vector<std::string>& rules,
              std::function<void()> changed);
    // The open bus (null before a successful start) and its loop.
    sd_bus* bus() const;
    const Loop& loop() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vividra::platform::bus
