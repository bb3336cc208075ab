#pragma once
// What the platform's D-Bus readers share (sd-bus): opening a bus by address or the user's
// or system's, and reading one property of a service without starting it.

#include <chrono>
#include <string>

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

}  // namespace vividra::platform::bus
