#pragma once
// The power inputs of the playback level: thermal pressure, battery, Game Mode and the
// brightness of the machine's own display.

#include <cstdint>

#include "Platform/Power/ThermalState.hpp"
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"

namespace vividra::extension {

struct PowerState {
    platform::ThermalState thermalState = platform::ThermalState::nominal;
    // The first power source runs on battery.
    bool isOnBattery = false;
    // Charge of the first power source in percent.
    std::int64_t batteryLevel = 100;
    bool isGameModeActive = false;
    // 0 the darkest, 1 the brightest.
    float displayBrightness = 1.0F;

    // For log lines only: serious or critical heat, a battery below 20 % while on it, or a
    // dark display.
    bool shouldPause() const {
        return thermalState >= platform::ThermalState::serious || (isOnBattery && batteryLevel < 20) ||
               displayBrightness < PlaybackPolicy::brightnessPauseThreshold;
    }

    bool operator==(const PowerState&) const = default;
};

}  // namespace vividra::extension
