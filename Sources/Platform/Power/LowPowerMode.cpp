// power-profiles-daemon's active profile over sd-bus: one connection kept open, each read
// one property call under the mutex.
#include "Platform/Power/LowPowerMode.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string_view>

namespace vividra::platform {

namespace {

int openBus(const std::string& address, sd_bus** bus) {
    if (address.empty()) return sd_bus_open_system(bus);
    int result = sd_bus_new(bus);
    if (result < 0) return result;
    if ((result = sd_bus_set_address(*bus, address.c_str())) < 0 || (result = sd_bus_set_bus_client(*bus, 1)) < 0 ||
        (result = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
    }
    return result;
}

enum class Answer { on, off, noService };

// The daemon's "ActiveProfile" under one of its names.
Answer activeProfile(sd_bus* bus, const char* const (&names)[3]) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL
    Answer answer = Answer::off;
    constexpr auto timeout = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(PowerProfilesLowPowerMode::callTimeout).count());
    int result = sd_bus_message_new_method_call(bus, &call, names[0], names[1], "org.freedesktop.DBus.Properties", "Get");
    if (result >= 0) result = sd_bus_message_set_auto_start(call, 0);
    if (result >= 0) result = sd_bus_message_append(call, "ss", names[2], "ActiveProfile");
    if (result >= 0) result = sd_bus_call(bus, call, timeout, &error, &reply);
    if (result >= 0) {
        const char* profile = nullptr;
        if (sd_bus_message_read(reply, "v", "s", &profile) >= 0 && profile &&
            std::string_view(profile) == PowerProfilesLowPowerMode::powerSaver)
            answer = Answer::on;
    } else if (sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
               sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
        answer = Answer::noService;
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return answer;
}

}  // namespace

PowerProfilesLowPowerMode::PowerProfilesLowPowerMode(std::string busAddress) : address_(std::move(busAddress)) {}

PowerProfilesLowPowerMode::~PowerProfilesLowPowerMode() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool PowerProfilesLowPowerMode::isEnabled() {
    std::lock_guard lock(mutex_);
    if (bus_ && sd_bus_is_open(bus_) <= 0) bus_ = sd_bus_flush_close_unref(bus_);
    if (!bus_ && openBus(address_, &bus_) < 0) {
        bus_ = nullptr;
        return false;  // no bus: nothing saves power
    }
    for (const auto& names : services) {
        const Answer answer = activeProfile(bus_, names);
        if (answer != Answer::noService) return answer == Answer::on;
    }
    return false;
}

}  // namespace vividra::platform
