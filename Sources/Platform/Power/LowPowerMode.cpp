// power-profiles-daemon's active profile over sd-bus: one connection kept open, each read
// one property call under the mutex; its changes followed by a bus watch of their own.
#include "Platform/Power/LowPowerMode.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "Platform/Power/Bus.hpp"

namespace vividra::platform {

namespace {

// noService means no owner for this name, so the next name is asked.
enum class Answer { on, off, noService };

// The daemon's "ActiveProfile" under one of its names.
Answer activeProfile(sd_bus* bus, const char* const (&names)[3]) {
    const bus::PropertyReply reply(bus, names[0], names[1], names[2], "ActiveProfile",
                                   PowerProfilesLowPowerMode::callTimeout);
    // Any other failed call reads as off, and no further name is asked.
    if (!reply.message()) return reply.noOwner() ? Answer::noService : Answer::off;
    const char* profile = nullptr;
    // The variant must hold a string; any other type reads as off.
    if (sd_bus_message_read(reply.message(), "v", "s", &profile) >= 0 && profile &&
        std::string_view(profile) == PowerProfilesLowPowerMode::powerSaver)
        return Answer::on;
    return Answer::off;
}

}  // namespace

PowerProfilesLowPowerMode::PowerProfilesLowPowerMode(std::string busAddress) : address_(std::move(busAddress)) {}

PowerProfilesLowPowerMode::~PowerProfilesLowPowerMode() {
    // The watch has its own connection, separate from bus_.
    watch_.reset();
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool PowerProfilesLowPowerMode::isEnabled() {
    return read().value_or(false);  // no bus or no daemon: nothing saves power
}

std::optional<bool> PowerProfilesLowPowerMode::read() {
    std::lock_guard lock(mutex_);
    // A connection the peer closed is dropped and opened again in this same call.
    if (bus_ && sd_bus_is_open(bus_) <= 0) bus_ = sd_bus_flush_close_unref(bus_);
    // open leaves bus_ null on failure, so the next call tries again.
    if (!bus_ && bus::open(address_, bus::Kind::system, &bus_) < 0) return std::nullopt;
    // The first name with an owner decides. If only the legacy name is owned and reports
    // "power-saver", the result is true; if neither name is owned, it is none.
    for (const auto& names : services) {
        const Answer answer = activeProfile(bus_, names);
        if (answer != Answer::noService) return answer == Answer::on;
    }
    return std::nullopt;
}

int PowerProfilesLowPowerMode::observe(std::function<void()> changed) {
    if (watch_) return EALREADY;
    std::vector<std::string> rules;
    for (const auto& names : services) {
        const std::string name = names[0];
        // The sender filter means only the name's owner is heard.
        rules.push_back("type='signal',sender='" + name + "',path='" + names[1] +
                        "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'");
        rules.push_back("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name + "'");
    }
    auto watch = std::make_unique<bus::Watch>();
    // The watch opens its own connection on the system bus.
    if (const int result = watch->start(address_, bus::Kind::system, rules, std::move(changed)); result != 0)
        return result;
    // watch_ is stored only on success, so a failed observe can be retried.
    watch_ = std::move(watch);
    return 0;
}

}  // namespace vividra::platform
