// The level rule.
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"

#include <algorithm>

#include "SkyloomExtension/Power/PowerState.hpp"

namespace vividra::extension {

// The bounds are the enumerators' values 0 and 3, so -1 or 4 gives none and 2 gives minimal; the
// cast is reached only for those four values.
std::optional<PlaybackPolicy> PlaybackPolicy::fromRawValue(std::int64_t raw) {
    if (raw < full || raw > paused) return std::nullopt;
    return PlaybackPolicy(static_cast<Level>(raw));
}

std::string_view PlaybackPolicy::name() const {
    switch (level_) {
    case full: return "full";
    case reduced: return "reduced";
    case minimal: return "minimal";
    case paused: return "paused";
    }
    // Reached only when the level holds a value outside the four enumerators, which neither
    // fromRawValue nor compute produces.
    return "full";
}

PlaybackPolicy PlaybackPolicy::compute(const Surface& surface, platform::ThermalState thermalState, bool isOnBattery,
                                       std::int64_t batteryLevel, bool isGameModeActive, float displayBrightness) {
    using platform::ThermalState;
    const bool idle = surface.presentationMode == "idle";
    // A locked screen, and a screen saver that is ours, show the wallpaper on purpose: the
    // desktop's own pause conditions do not apply there.
    const bool exempt = surface.presentationMode == "locked" || (idle && surface.screenSaverIsOurs);
    const bool desktopPause = surface.alwaysPauseDesktop || surface.displayHasFullscreenApp ||
                              (surface.pauseWhenOccluded && surface.desktopOccluded);

    // Every pause condition is tested before any lesser level, so it outranks all of them. The
    // battery-level test here ignores isOnBattery: a level of 5 pauses even on power. A level of
    // 15 gives minimal only on battery; plugged in, it falls through to full unless the thermal
    // state is fair or worse.
    if (surface.userPaused || thermalState == ThermalState::critical || batteryLevel < 10 ||
        surface.activityState.find("suspended") != std::string_view::npos || (idle && !surface.screenSaverIsOurs) ||
        isGameModeActive || displayBrightness < brightnessPauseThreshold || (desktopPause && !exempt))
        return paused;
    if (thermalState == ThermalState::serious || (isOnBattery && batteryLevel < 20)) return minimal;
    if (thermalState == ThermalState::fair || isOnBattery) return reduced;
    return full;
}

PlaybackPolicy PlaybackPolicy::compute(const Surface& surface, const PowerState& powerState) {
    return compute(surface, powerState.thermalState, powerState.isOnBattery, powerState.batteryLevel,
                   powerState.isGameModeActive, powerState.displayBrightness);
}

}  // namespace vividra::extension
