// The Linux readers of the power inputs on fake sysfs trees: the panel's brightness and
// the thermal zones against their trip points.
#include <gtest/gtest.h>

#include "Platform/Power/Backlight.hpp"
#include "Platform/Power/ThermalState.hpp"
#include "Support/TempDir.hpp"

namespace vividra::platform {
namespace {

TEST(PowerMonitorInputsTest, TheFirstUsablePanelGivesTheBrightnessAndNoneGivesNothing) {
    // One backlight device as sysfs shows it: its folder name and the text of its brightness and
    // max_brightness files.
    struct Device {
        const char* name;
        const char* brightness;
        const char* maximum;
    };
    struct Case {
        const char* what;
        std::vector<Device> devices;
        std::optional<float> brightness;
    };
    // The brightness is brightness divided by max_brightness: 60/120 gives 0.5, and 15/10 gives
    // 1.5 with no clamping. Devices are tried in name order, so a_panel at 3/4 wins even though
    // b_panel is listed first. A device whose maximum is 0, or whose value does not parse, is
    // passed over for the next one.
    const Case cases[] = {
        {"no device", {}, std::nullopt},
        {"half", {{"intel_backlight", "60", "120"}}, 0.5F},
        {"dark", {{"acpi_video0", "0", "15"}}, 0.0F},
        {"first in name order", {{"b_panel", "1", "4"}, {"a_panel", "3", "4"}}, 0.75F},
        {"a maximum of 0 is skipped", {{"a_panel", "0", "0"}, {"b_panel", "1", "2"}}, 0.5F},
        {"unreadable values are skipped", {{"a_panel", "bright", "10"}, {"b_panel", "5", ""}, {"c_panel", "2", "8"}}, 0.25F},
        {"above the maximum is not clamped", {{"panel", "15", "10"}}, 1.5F},
    };
    for (const auto& c : cases) {
        test::TempDir root;
        std::filesystem::create_directories(root / "backlight");
        for (const auto& device : c.devices) {
            // Each value ends in a newline as real sysfs files do, so the reader must cope with
            // it.
            root.write(std::string("backlight/") + device.name + "/brightness", std::string(device.brightness) + "\n");
            root.write(std::string("backlight/") + device.name + "/max_brightness", std::string(device.maximum) + "\n");
        }
        // The comparison is exact; every expected quotient is exact in float, so correct division
        // matches it.
        EXPECT_EQ(SysfsBacklight(root / "backlight").brightness(), c.brightness) << c.what;
    }
    // A backlight folder that does not exist gives no brightness rather than an error.
    EXPECT_EQ(SysfsBacklight("/nonexistent/backlight").brightness(), std::nullopt);
}

TEST(PowerMonitorInputsTest, TheHottestZoneAgainstItsTripPointsGivesTheThermalStep) {
    struct Trip {
        const char* type;
        const char* temperature;
    };
    struct Zone {
        const char* temperature;
        std::vector<Trip> trips;
        // A null mode writes no mode file; such zones still count, as the other cases show.
        const char* mode = nullptr;
    };
    struct Case {
        const char* what;
        std::vector<Zone> zones;
        ThermalState state;
    };
    // Temperatures are in thousandths of a degree, as in sysfs: 50000 is 50 °C.
    const std::vector<Trip> laptop = {{"active", "50000"}, {"passive", "80000"}, {"hot", "95000"}, {"critical", "105000"}};
    // Reaching a passive trip gives fair, a hot trip serious and a critical trip critical, while
    // active trips alone change nothing. So 60000 passes only the active trip and stays nominal,
    // and 80000 equals the passive trip and counts as reaching it. Trips at 0 or below are
    // ignored, an empty temperature is no reading, and a disabled zone is left out even when it is
    // the hottest.
    const Case cases[] = {
        {"no zone", {}, ThermalState::nominal},
        {"cool", {{"45000", laptop}}, ThermalState::nominal},
        {"past an active trip only", {{"60000", laptop}}, ThermalState::nominal},
        {"at the passive trip", {{"80000", laptop}}, ThermalState::fair},
        {"hot", {{"96000", laptop}}, ThermalState::serious},
        {"critical", {{"105000", laptop}}, ThermalState::critical},
        {"the hottest zone counts", {{"40000", laptop}, {"99000", laptop}, {"85000", laptop}}, ThermalState::serious},
        {"a disabled zone counts for nothing", {{"110000", laptop, "disabled"}, {"81000", laptop, "enabled"}},
         ThermalState::fair},
        {"a trip at 0 °C is no limit", {{"30000", {{"critical", "0"}, {"passive", "-5000"}}}}, ThermalState::nominal},
        {"no readable temperature", {{"", laptop}}, ThermalState::nominal},
    };
    for (const auto& c : cases) {
        test::TempDir root;
        std::filesystem::create_directories(root / "thermal");
        // A cooling device sits beside the zones, so the reader must pick out the thermal_zone
        // folders only.
        root.write("thermal/cooling_device0/type", "Processor\n");
        for (std::size_t z = 0; z < c.zones.size(); ++z) {
            const std::string zone = "thermal/thermal_zone" + std::to_string(z) + "/";
            root.write(zone + "temp", std::string(c.zones[z].temperature) + "\n");
            if (c.zones[z].mode) root.write(zone + "mode", std::string(c.zones[z].mode) + "\n");
            // Trip points are numbered from 0 within each zone, and each one has a _type file and
            // a _temp file.
            for (std::size_t t = 0; t < c.zones[z].trips.size(); ++t) {
                const std::string trip = zone + "trip_point_" + std::to_string(t);
                root.write(trip + "_type", std::string(c.zones[z].trips[t].type) + "\n");
                root.write(trip + "_temp", std::string(c.zones[z].trips[t].temperature) + "\n");
            }
        }
        EXPECT_EQ(SysfsThermalZones(root / "thermal").state(), c.state) << c.what;
    }
    // A missing thermal folder reads as nominal rather than failing.
    EXPECT_EQ(SysfsThermalZones("/nonexistent/thermal").state(), ThermalState::nominal);
}

}  // namespace
}  // namespace vividra::platform
