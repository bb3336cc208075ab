#pragma once
// A D-Bus service of a test's own on its private bus (sd-bus): a connection that owns a
// name and serves one object's table, processed on a thread of its own until it goes.

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vividra::test {

// A client connection to `address`; throws std::runtime_error.
sd_bus* connectToBus(const std::string& address);

class BusService {
public:
    // Serves `table` with `userdata` at `path` under `interface`, then takes `name`; throws
    // std::runtime_error. The table's callbacks run on the service's thread.
    BusService(const std::string& address, const std::string& name, const std::string& path,
               const std::string& interface, const sd_bus_vtable* table, void* userdata);
    // Leaves the bus: the name loses its owner.
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    sd_bus* bus() const { return bus_; }
    // Runs `use` on the connection while the service's thread leaves it alone (to send a
    // signal from another thread, for one).
    template <class Use>
    auto with(Use use) {
        std::lock_guard lock(mutex_);
        return use(bus_);
    }

private:
    std::mutex mutex_;  // the thread's processing and `with`
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vividra::test
