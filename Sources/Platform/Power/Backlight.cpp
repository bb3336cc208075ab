// Display brightness from sysfs.
#include "Platform/Power/Backlight.hpp"

#include "Platform/Power/Sysfs.hpp"

namespace vividra::platform {

std::optional<float> SysfsBacklight::brightness() const {
    const auto devices = sysfs::entries(root_);
    if (!devices) return std::nullopt;
    for (const auto& device : *devices) {
        const auto value = sysfs::integer(device / "brightness");
        const auto maximum = sysfs::integer(device / "max_brightness");
        // A maximum of 0 or below would divide by zero or flip the sign, so that device is
        // skipped.
        if (!value || !maximum || *maximum <= 0) continue;
        // Later devices are not read. 150 of 300 gives 0.5, and 400 of 300 gives about 1.33.
        return static_cast<float>(*value) / static_cast<float>(*maximum);
    }
    return std::nullopt;
}

}  // namespace vividra::platform
