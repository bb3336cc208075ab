// The fake daemon: its property served by a bus service of the test's own.
#include "Support/FakePowerProfilesService.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <mutex>

#include "Support/BusService.hpp"

namespace vividra::test {

struct FakePowerProfilesService::State {
    // Needed because the getter runs on the service's thread while setActiveProfile runs on the
    // test's thread.
    std::mutex mutex;
    std::string profile = "balanced";

    static int activeProfile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                             sd_bus_error*) {
        auto& self = *static_cast<State*>(userdata);
        std::lock_guard lock(self.mutex);
        return sd_bus_message_append(reply, "s", self.profile.c_str());
    }

    static inline const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("ActiveProfile", "s", activeProfile, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END,
    };
};

FakePowerProfilesService::FakePowerProfilesService(const std::string& busAddress, const std::string& service)
    : serviceName_(service), path_("/" + service), state_(std::make_unique<State>()) {
    // The object path is the name with dots turned into slashes after a leading slash:
    // "net.hadess.PowerProfiles" gives "/net/hadess/PowerProfiles". The interface is the name
    // itself.
    std::replace(path_.begin(), path_.end(), '.', '/');
    service_ = std::make_unique<BusService>(busAddress, service, path_, service, State::table, state_.get());
}

FakePowerProfilesService::~FakePowerProfilesService() = default;

void FakePowerProfilesService::setActiveProfile(const std::string& profile) {
    {
        // The lock is dropped before emitting. Emitting the change calls activeProfile on this
        // thread for the new value, and that takes the same mutex.
        std::lock_guard lock(state_->mutex);
        state_->profile = profile;
    }
    // Going through `with` keeps the service's thread from processing the connection while the
    // change is emitted.
    service_->with([&](sd_bus* bus) {
        return sd_bus_emit_properties_changed(bus, path_.c_str(), serviceName_.c_str(), "ActiveProfile", nullptr);
    });
}

}  // namespace vividra::test
