/*
 * Maps automation modes and pause settings to timer periods in seconds. When both pause rules are
 * on, full-screen wins with 3 seconds; with neither on, no playback timer runs.
 */
#include "WallpaperCore/Policies/PollingPolicy.hpp"

namespace vividra::PollingPolicy {

std::optional<double> automationInterval(AutomationMode mode) {
    switch (mode) {
        case AutomationMode::none: return std::nullopt;
        case AutomationMode::playlist: return 2.0;
        case AutomationMode::dayNight:
        case AutomationMode::appearance: return 20.0;
    }
    return std::nullopt;
}

std::optional<double> playbackInterval(const AppSettings& settings) {
    if (settings.pauseFullscreen) return 3.0;
    if (settings.pauseBattery) return 60.0;
    return std::nullopt;
}

bool playbackTimingChanged(const AppSettings& from, const AppSettings& to) {
    return playbackInterval(from) != playbackInterval(to);
}

}  // namespace vividra::PollingPolicy
