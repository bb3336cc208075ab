#pragma once
// Which wallpaper the day/night or light/dark schedule wants at a given moment.

#include <cstdint>
#include <optional>
#include <string>

#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra::ScheduleResolver {

// Whether `minute` (normalised into one day) lies in the day window that starts at
// `day` and ends before `night`; the window may wrap past midnight. Equal bounds
// mean it is always day.
bool isDay(std::int64_t minute, std::int64_t day, std::int64_t night);

// The wallpaper id the schedule wants now: the slot's value as stored, so absent
// when that slot is empty; always absent for the modes `none` and `playlist`.
std::optional<std::string> target(const AppSettings& settings, AutomationMode mode, std::int64_t minute, bool dark);

}  // namespace vividra::ScheduleResolver
