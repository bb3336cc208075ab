/*
 * Checks the engine's own states first, which pause whatever the settings say, then each optional
 * rule gated by its setting. The battery test is strict: 19 % pauses, 20 % does not.
 */
#include "WallpaperCore/Policies/PausePolicy.hpp"

namespace vividra {

bool PausePolicy::shouldPause(const AppSettings& settings, bool fullscreen) const {
    constexpr std::int64_t lowBatteryPercent = 20;
    if (manuallyPaused || asleep || locked) return true;
    if (lowPower && settings.pauseLowPower) return true;
    if (batteryPercent && settings.pauseBattery && *batteryPercent < lowBatteryPercent) return true;
    if (fullscreen && settings.pauseFullscreen) return true;
    return false;
}

}  // namespace vividra
