// The fake daemon: one bus connection processed on its own thread.
#include "Support/FakeGameModeService.hpp"

#include <systemd/sd-bus.h>

#include <set>
#include <stdexcept>

#include "Support/BusService.hpp"

namespace vividra::test {

namespace {

constexpr const char* serviceName = "com.feralinteractive.GameMode";
constexpr const char* objectPath = "/com/feralinteractive/GameMode";
constexpr const char* interfaceName = "com.feralinteractive.GameMode";

}  // namespace

// Holds the set of registered pids. Only the table's callbacks touch it, and they run on the
// service's thread.
struct FakeGameModeService::State {
    std::set<std::int32_t> games;

    // Property getter: ClientCount is the number of distinct pids in the set, sent as an int32.
    static int clientCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                           sd_bus_error*) {
        return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(static_cast<State*>(userdata)->games.size()));
    }

    // The daemon's answer and its announcements: the signal, then the property's change.
    static int change(sd_bus_message* call, void* userdata, bool registering) {
        auto& self = *static_cast<State*>(userdata);
        std::int32_t pid = 0;
        if (const int result = sd_bus_message_read(call, "i", &pid); result < 0) return result;
        // insert reports whether the pid was new, and erase reports how many it removed. So
        // registering a pid twice, or unregistering an unknown one, changes nothing and is
        // refused.
        const bool done = registering ? self.games.insert(pid).second : self.games.erase(pid) > 0;
        if (done) {
            const std::string path = std::string(objectPath) + "/" + std::to_string(pid);
            sd_bus* bus = sd_bus_message_get_bus(call);
            // The signal carries the pid and a path built from it: pid 42 gives
            // "/com/feralinteractive/GameMode/42". The emit results are not checked.
            sd_bus_emit_signal(bus, objectPath, interfaceName, registering ? "GameRegistered" : "GameUnregistered", "io",
                               pid, path.c_str());
            sd_bus_emit_properties_changed(bus, objectPath, interfaceName, "ClientCount", nullptr);
        }
        // The answer is 0 when the set changed and -1 when refused. It is queued after the two
        // announcements.
        return sd_bus_reply_method_return(call, "i", done ? 0 : -1);
    }
    static int registerGame(sd_bus_message* call, void* userdata, sd_bus_error*) { return change(call, userdata, true); }
    static int unregisterGame(sd_bus_message* call, void* userdata, sd_bus_error*) {
        return change(call, userdata, false);
    }

    // Both methods take and return one int32. Because ClientCount is flagged as emitting change,
    // the change announcement carries its new value.
    static inline const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("ClientCount", "i", clientCount, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_METHOD("RegisterGame", "i", "i", registerGame, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnregisterGame", "i", "i", unregisterGame, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("GameRegistered", "io", 0),
        SD_BUS_SIGNAL("GameUnregistered", "io", 0),
        SD_BUS_VTABLE_END,
    };
};

namespace {

std::int32_t callGameMode(const std::string& address, const char* method, std::int32_t pid) {
    // Each call opens a connection of its own, as a separate game process would. It closes that
    // connection before returning, on failure too.
    sd_bus* bus = connectToBus(address);
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    const int result = sd_bus_call_method(bus, serviceName, objectPath, interfaceName, method, &error, &reply, "i", pid);
    std::int32_t answer = -1;
    // answer stays -1 if the call failed or the reply cannot be read.
    if (result >= 0) sd_bus_message_read(reply, "i", &answer);
    // The error's message is copied before sd_bus_error_free releases it.
    const std::string failure = result < 0 && error.message ? error.message : "";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (result < 0) throw std::runtime_error(std::string(method) + " failed: " + failure);
    return answer;
}

}  // namespace

// state_ is built before service_, so the userdata already points at a live State when the thread
// starts.
FakeGameModeService::FakeGameModeService(const std::string& busAddress) : state_(std::make_unique<State>()) {
    service_ = std::make_unique<BusService>(busAddress, serviceName, objectPath, interfaceName, State::table,
                                            state_.get());
}

FakeGameModeService::~FakeGameModeService() = default;

std::int32_t FakeGameModeService::registerGame(const std::string& busAddress, std::int32_t pid) {
    return callGameMode(busAddress, "RegisterGame", pid);
}

std::int32_t FakeGameModeService::unregisterGame(const std::string& busAddress, std::int32_t pid) {
    return callGameMode(busAddress, "UnregisterGame", pid);
}

}  // namespace vividra::test
