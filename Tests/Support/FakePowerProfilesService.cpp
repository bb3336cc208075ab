// The fake daemon: one bus connection processed on its own thread.
#include "Support/FakePowerProfilesService.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace vividra::test {

struct FakePowerProfilesService::State {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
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
    : state_(std::make_unique<State>()) {
    std::string path = "/" + service;
    std::replace(path.begin(), path.end(), '.', '/');
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) throw std::runtime_error("sd_bus_new");
    if (sd_bus_set_address(bus, busAddress.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        throw std::runtime_error("cannot connect to " + busAddress);
    }
    state_->bus = bus;
    if (sd_bus_add_object_vtable(bus, &state_->slot, path.c_str(), service.c_str(), State::table, state_.get()) < 0 ||
        sd_bus_request_name(bus, service.c_str(), 0) < 0) {
        sd_bus_slot_unref(state_->slot);
        sd_bus_flush_close_unref(bus);
        throw std::runtime_error("the fake power-profiles service could not take its name");
    }
    thread_ = std::thread([this] {
        while (!stopping_.load()) {
            int result = 0;
            while ((result = sd_bus_process(state_->bus, nullptr)) > 0) {
            }
            if (result < 0) return;
            sd_bus_wait(state_->bus, 20'000);
        }
    });
}

FakePowerProfilesService::~FakePowerProfilesService() {
    stopping_.store(true);
    thread_.join();
    sd_bus_slot_unref(state_->slot);
    sd_bus_flush_close_unref(state_->bus);
}

void FakePowerProfilesService::setActiveProfile(const std::string& profile) {
    std::lock_guard lock(state_->mutex);
    state_->profile = profile;
}

}  // namespace vividra::test
