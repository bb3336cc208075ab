#pragma once
// Whether the machine saves power: power-profiles-daemon's active profile is "power-saver".
// PowerProfilesLowPowerMode asks the daemon on the system bus (sd-bus) at every call, and
// can say when the profile may have changed; the bus address is a parameter for tests.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sd_bus;

namespace vividra::platform {

namespace bus {
class Watch;
}

class LowPowerMode {
public:
    virtual ~LowPowerMode() = default;
    // Whether Low Power Mode is on now. Any thread; never fails.
    virtual bool isEnabled() = 0;
};

class PowerProfilesLowPowerMode final : public LowPowerMode {
public:
    static constexpr const char* powerSaver = "power-saver";
    // The daemon's names, the current one first; the first that has an owner answers.
    static constexpr const char* services[][3] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
         "org.freedesktop.UPower.PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
    };
    // A daemon that does not answer within this counts as off.
    static constexpr std::chrono::milliseconds callTimeout{500};

    // `busAddress` empty: the system bus.
    explicit PowerProfilesLowPowerMode(std::string busAddress = {});
    ~PowerProfilesLowPowerMode() override;
    PowerProfilesLowPowerMode(const PowerProfilesLowPowerMode&) = delete;
    PowerProfilesLowPowerMode& operator=(const PowerProfilesLowPowerMode&) = delete;

    // Reads "ActiveProfile" without starting the daemon: no bus, no daemon, a failed call
    // or a reply that is no text reads as off.
    bool isEnabled() override;
    // The same, but none when there is no bus or no daemon owns either name.
    std::optional<bool> read();

    // Starts following the daemon, once: `changed` runs on a thread of its own after a
    // property of either name changed or a name gained or lost its owner (read again to
    // know the profile). Only the names' owners are heard. 0 when following, else a
    // positive error number (no bus, for one).
    int observe(std::function<void()> changed);

private:
    std::string address_;
    std::mutex mutex_;
    sd_bus* bus_ = nullptr;  // under `mutex_`; opened again after the bus closed it
    std::unique_ptr<bus::Watch> watch_;
};

class FakeLowPowerMode final : public LowPowerMode {
public:
    bool isEnabled() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return enabled_;
    }
    void set(bool enabled) {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    int reads_ = 0;
};

}  // namespace vividra::platform
