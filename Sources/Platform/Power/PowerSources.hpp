#pragma once
// The machine's power sources with their state and charge, for the battery pause rules of
// the application and the extension. SysfsPowerSources reads /sys/class/power_supply (the
// folder is a parameter, so tests lay out a battery of their own in a temporary folder).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vividra::platform {

struct PowerSource {
    // "Battery Power" while the machine runs on this battery, "AC Power" otherwise.
    std::string state;
    std::optional<std::int64_t> currentCapacity;
    std::optional<std::int64_t> maxCapacity;

    // The charge in whole percent (rounded down); none without both figures.
    std::optional<std::int64_t> percent() const;
};

inline constexpr const char* batteryPowerState = "Battery Power";

class PowerSources {
public:
    virtual ~PowerSources() = default;
    // The sources, in a stable order; nullopt when they cannot be read at all. Any thread.
    virtual std::optional<std::vector<PowerSource>> sources() const = 0;
};

// Each system battery ("type" Battery, not a device's own "scope"), in name order:
// "Battery Power" while its "status" is "Discharging"; the charge from "capacity" (a
// percentage), else from "energy_now"/"energy_full", else "charge_now"/"charge_full".
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::filesystem::path root = "/sys/class/power_supply") : root_(std::move(root)) {}
    std::optional<std::vector<PowerSource>> sources() const override;

private:
    std::filesystem::path root_;
};

class FakePowerSources final : public PowerSources {
public:
    std::optional<std::vector<PowerSource>> sources() const override {
        std::lock_guard lock(mutex_);
        return sources_;
    }
    void set(std::optional<std::vector<PowerSource>> sources) {
        std::lock_guard lock(mutex_);
        sources_ = std::move(sources);
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<PowerSource>> sources_ = std::vector<PowerSource>{};
};

}  // namespace vividra::platform
