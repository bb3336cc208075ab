#pragma once
// A stand-in for power-profiles-daemon on a test's private bus (sd-bus): it owns one of the
// daemon's names with its object, answers "ActiveProfile" with the profile the test sets
// and announces each change with PropertiesChanged, as the daemon does.

#include <memory>
#include <string>

namespace vividra::test {

class BusService;

class FakePowerProfilesService {
public:
    // Connects to `busAddress` and takes the daemon's name `service` (Debian 12's daemon uses
    // "net.hadess.PowerProfiles", later ones "org.freedesktop.UPower.PowerProfiles", each
    // with the object path of its name); throws std::runtime_error.
    explicit FakePowerProfilesService(const std::string& busAddress,
                                      const std::string& service = "net.hadess.PowerProfiles");
    // Leaves the bus: the name loses its owner.
    ~FakePowerProfilesService();
    FakePowerProfilesService(const FakePowerProfilesService&) = delete;
    FakePowerProfilesService& operator=(const FakePowerProfilesService&) = delete;

    // "power-saver", "balanced" or "performance"; "balanced" at first.
    void setActiveProfile(const std::string& profile);

private:
    std::string serviceName_;
    std::string path_;
    struct State;
    std::unique_ptr<State> state_;
    // Goes first: its thread runs the callbacks that use the state.
    std::unique_ptr<BusService> service_;
};

}  // namespace vividra::test
