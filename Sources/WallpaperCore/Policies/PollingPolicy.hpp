#pragma once
// The periods of the timers that re-evaluate automation and playback pausing.

#include <optional>

#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra::PollingPolicy {

// Seconds between automation ticks; absent when no timer runs. For a playlist this
// is the polling step, not the playlist's own switching interval.
std::optional<double> automationInterval(AutomationMode mode);

// Seconds between playback pause re-checks; absent when no rule needs a timer.
std::optional<double> playbackInterval(const AppSettings& settings);

// Whether the playback re-check period differs between two settings.
bool playbackTimingChanged(const AppSettings& from, const AppSettings& to);

}  // namespace vividra::PollingPolicy
