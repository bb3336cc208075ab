// sd-bus connections and property reads.
#include "Platform/Power/Bus.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace vividra::platform::bus {

int open(const std::string& address, Kind kind, sd_bus** bus) {
    *bus = nullptr;
    if (address.empty()) {
        const int result = kind == Kind::user ? sd_bus_open_user(bus) : sd_bus_open_system(bus);
        if (result < 0) *bus = nullptr;
        return result;
    }
    int result = sd_bus_new(bus);
    if (result < 0) return result;
    if ((result = sd_bus_set_address(*bus, address.c_str())) < 0 || (result = sd_bus_set_bus_client(*bus, 1)) < 0 ||
        (result = sd_bus_start(*bus)) < 0) {
        *bus = sd_bus_unref(*bus);
    }
    return result;
}

PropertyReply::PropertyReply(sd_bus* bus, const char* service, const char* path, const char* interface,
                             const char* property, std::chrono::microseconds timeout) {
    sd_bus_message* call = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL
    int result = sd_bus_message_new_method_call(bus, &call, service, path, "org.freedesktop.DBus.Properties", "Get");
    if (result >= 0) result = sd_bus_message_set_auto_start(call, 0);
    if (result >= 0) result = sd_bus_message_append(call, "ss", interface, property);
    if (result >= 0) result = sd_bus_call(bus, call, static_cast<std::uint64_t>(timeout.count()), &error, &reply_);
    if (result < 0) {
        reply_ = sd_bus_message_unref(reply_);
        noOwner_ = sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
                   sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NameHasNoOwner");
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
}

PropertyReply::~PropertyReply() { sd_bus_message_unref(reply_); }

}  // namespace vividra::platform::bus
