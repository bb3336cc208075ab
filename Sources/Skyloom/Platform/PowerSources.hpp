#pragma once
// The machine's power sources with their state and charge, for the battery pause rule.
// SysfsPowerSources reads /sys/class/power_supply (the folder is a parameter, so tests
// lay out a battery of their own in a temporary folder).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vividra::platform {

struct PowerSource {
    // "Battery Power" while the machine runs on this battery, "AC Power" otherwise.
    std::string state;
    std::optional<std::int64_t> currentCapacity;
    std::optional<std::int64_t> maxCapacity;
};

inline constexpr const char* batteryPowerState = "Battery Power";

class PowerSources {
public:
    virtual ~PowerSources() = default;
    // The sources, in a stable order; nullopt when they cannot be read at all.
    virtual std::optional<std::vector<PowerSource>> sources() const = 0;
};

// Each system battery ("type" Battery, not a device's own "scope"): "Battery Power" while
// its "status" is "Discharging"; the charge from "capacity" (a percentage), else from
// "energy_now"/"energy_full", else "charge_now"/"charge_full".
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::filesystem::path root = "/sys/class/power_supply") : root_(std::move(root)) {}
    std::optional<std::vector<PowerSource>> sources() const override;

private:
    std::filesystem::path root_;
};

}  // namespace vividra::platform
