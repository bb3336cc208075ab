// power-profiles-daemon's active profile over sd-bus: one connection kept open, each read
// one property call under the mutex.
#include "Platform/Power/LowPowerMode.hpp"

#include <systemd/sd-bus.h>

#include <string_view>

#include "Platform/Power/Bus.hpp"

namespace vividra::platform {

namespace {

enum class Answer { on, off, noService };

// The daemon's "ActiveProfile" under one of its names.
Answer activeProfile(sd_bus* bus, const char* const (&names)[3]) {
    const bus::PropertyReply reply(bus, names[0], names[1], names[2], "ActiveProfile",
                                   PowerProfilesLowPowerMode::callTimeout);
    if (!reply.message()) return reply.noOwner() ? Answer::noService : Answer::off;
    const char* profile = nullptr;
    if (sd_bus_message_read(reply.message(), "v", "s", &profile) >= 0 && profile &&
        std::string_view(profile) == PowerProfilesLowPowerMode::powerSaver)
        return Answer::on;
    return Answer::off;
}

}  // namespace

PowerProfilesLowPowerMode::PowerProfilesLowPowerMode(std::string busAddress) : address_(std::move(busAddress)) {}

PowerProfilesLowPowerMode::~PowerProfilesLowPowerMode() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool PowerProfilesLowPowerMode::isEnabled() {
    std::lock_guard lock(mutex_);
    if (bus_ && sd_bus_is_open(bus_) <= 0) bus_ = sd_bus_flush_close_unref(bus_);
    if (!bus_ && bus::open(address_, bus::Kind::system, &bus_) < 0) {
        return false;  // no bus: nothing saves power
    }
    for (const auto& names : services) {
        const Answer answer = activeProfile(bus_, names);
        if (answer != Answer::noService) return answer == Answer::on;
    }
    return false;
}

}  // namespace vividra::platform
