// Batteries from sysfs.
#include "Platform/Power/PowerSources.hpp"

#include "Platform/Power/Sysfs.hpp"

namespace vividra::platform {

// Integer division rounds down, so 4999 of 5000 gives 99 and 4000 of 5000 gives 80; a zero or
// negative maximum gives none rather than dividing by zero.
std::optional<std::int64_t> PowerSource::percent() const {
    if (!currentCapacity || !maxCapacity || *maxCapacity <= 0) return std::nullopt;
    return *currentCapacity * 100 / *maxCapacity;
}

std::optional<std::vector<PowerSource>> SysfsPowerSources::sources() const {
    const auto folders = sysfs::entries(root_);
    // An unreadable folder gives nullopt, while a readable folder with no batteries gives an empty
    // list.
    if (!folders) return std::nullopt;
    std::vector<PowerSource> result;
    for (const auto& folder : *folders) {
        // A folder without a readable "type" is skipped; one without a readable "scope" reads as
        // none, not "Device", so it still counts.
        if (sysfs::line(folder / "type") != "Battery" || sysfs::line(folder / "scope") == "Device") continue;
        PowerSource source;
        // Any other status, such as Charging, Full or an unreadable file, counts as AC power.
        source.state = sysfs::line(folder / "status") == "Discharging" ? batteryPowerState : "AC Power";
        if (const auto capacity = sysfs::integer(folder / "capacity")) {
            source.currentCapacity = *capacity;
            source.maxCapacity = 100;
        } else if (const auto full = sysfs::integer(folder / "energy_full")) {
            // When energy_now cannot be read the current figure stays empty, so percent() gives
            // none.
            source.currentCapacity = sysfs::integer(folder / "energy_now");
            source.maxCapacity = *full;
        } else {
            source.currentCapacity = sysfs::integer(folder / "charge_now");
            source.maxCapacity = sysfs::integer(folder / "charge_full");
        }
        result.push_back(std::move(source));
    }
    return result;
}

}  // namespace vividra::platform
