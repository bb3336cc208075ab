#pragma once
// Whether the application's own desktop playback must pause, from what the
// desktop engine observes and the user's pause settings.

#include <cstdint>
#include <optional>

#include "WallpaperCore/Records/AppSettings.hpp"

namespace vividra {

struct PausePolicy {
    bool manuallyPaused;
    bool asleep;
    bool locked;
    bool lowPower;
    // Whole percent while on battery power; absent on external power or when unknown.
    std::optional<std::int64_t> batteryPercent;

    PausePolicy(bool manuallyPaused_, bool asleep_, bool locked_, bool lowPower_,
                std::optional<std::int64_t> batteryPercent_ = std::nullopt)
        : manuallyPaused(manuallyPaused_),
          asleep(asleep_),
          locked(locked_),
          lowPower(lowPower_),
          batteryPercent(batteryPercent_) {}

    // The user's pause, sleep and lock always pause; low power, a battery below 20 %
    // and a full-screen window on the display pause only with their setting on.
    bool shouldPause(const AppSettings& settings, bool fullscreen) const;

    bool operator==(const PausePolicy&) const = default;
};

}  // namespace vividra
