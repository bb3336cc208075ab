// Thermal zones from sysfs.
#include "Platform/Power/ThermalState.hpp"

#include <algorithm>

#include "Platform/Power/Sysfs.hpp"

namespace vividra::platform {

ThermalState SysfsThermalZones::stepOfTrip(std::string_view type) {
    if (type == "critical") return ThermalState::critical;
    if (type == "hot") return ThermalState::serious;
    if (type == "passive") return ThermalState::fair;
    return ThermalState::nominal;
}

ThermalState SysfsThermalZones::state() const {
    auto hottest = ThermalState::nominal;
    const auto zones = sysfs::entries(root_);
    // An unreadable folder reads as nominal, the same as having no zones.
    if (!zones) return hottest;
    for (const auto& zone : *zones) {
        // rfind from position 0 is a prefix test, so entries such as cooling devices are skipped.
        if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
        if (sysfs::line(zone / "mode") == "disabled") continue;
        const auto temperature = sysfs::integer(zone / "temp");
        if (!temperature) continue;
        // Trip points are read from 0 upward until the first one without a readable type; a trip
        // whose limit cannot be read is passed over without ending the scan. For example, a temp
        // of 85000 against a passive trip at 80000 gives fair.
        for (int trip = 0;; ++trip) {
            const std::string prefix = "trip_point_" + std::to_string(trip);
            const auto type = sysfs::line(zone / (prefix + "_type"));
            if (!type) break;
            const auto limit = sysfs::integer(zone / (prefix + "_temp"));
            if (!limit || *limit <= 0 || *temperature < *limit) continue;
            // The steps compare by their underlying numbers, so the hottest trip reached in any
            // zone wins.
            hottest = std::max(hottest, stepOfTrip(*type));
        }
    }
    return hottest;
}

}  // namespace vividra::platform
