// The service's connection and its processing thread.
#include "Support/BusService.hpp"

#include <stdexcept>

namespace vividra::test {

sd_bus* connectToBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) throw std::runtime_error("sd_bus_new");
    // The three steps run in order and stop at the first failure. On any failure the half-built
    // connection is released before throwing, so a failed call leaves nothing open.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        throw std::runtime_error("cannot connect to " + address);
    }
    return bus;
}

BusService::BusService(const std::string& address, const std::string& name, const std::string& path,
                       const std::string& interface, const sd_bus_vtable* table, void* userdata)
    : bus_(connectToBus(address)) {
    if (sd_bus_add_object_vtable(bus_, &slot_, path.c_str(), interface.c_str(), table, userdata) < 0 ||
        sd_bus_request_name(bus_, name.c_str(), 0) < 0) {
        // A constructor that throws never runs the destructor, so the slot and the connection are
        // released here by hand.
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
        throw std::runtime_error("the service could not take the name " + name);
    }
    // Each round holds mutex_ while it drains every pending message and then waits up to 20 ms
    // (sd_bus_wait takes microseconds), so `with` runs only between rounds. stopping_ is checked
    // once per round. A negative result from processing ends the thread for good.
    thread_ = std::thread([this] {
        while (!stopping_.load()) {
            std::lock_guard lock(mutex_);
            int result = 0;
            while ((result = sd_bus_process(bus_, nullptr)) > 0) {
            }
            if (result < 0) return;
            sd_bus_wait(bus_, 20'000);
        }
    });
}

BusService::~BusService() {
    // The thread sees the flag within about one 20 ms wait. The slot and the connection are freed
    // only after the join, so no callback can run on them afterwards.
    stopping_.store(true);
    thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
}

}  // namespace vividra::test
