/*
 * `isDay` folds the minute into 0...1439 and tests the half-open window; `target` uses it for
 * day/night mode and picks by `dark` for appearance mode. With day 1320 and night 360 the window
 * wraps: minute -60 becomes 1380, which is at least 1320, so it is day.
 */
#include "WallpaperCore/Policies/ScheduleResolver.hpp"

namespace vividra::ScheduleResolver {

bool isDay(std::int64_t minute, std::int64_t day, std::int64_t night) {
    if (day == night) return true;
    constexpr std::int64_t minutesPerDay = 1440;
    std::int64_t m = minute % minutesPerDay;
    if (m < 0) m += minutesPerDay;
    if (day < night) return day <= m && m < night;
    return m >= day || m < night;
}

std::optional<std::string> target(const AppSettings& settings, AutomationMode mode, std::int64_t minute, bool dark) {
    switch (mode) {
        case AutomationMode::appearance:
            return dark ? settings.darkID : settings.lightID;
        case AutomationMode::dayNight:
            return isDay(minute, settings.dayMinute, settings.nightMinute) ? settings.dayID : settings.nightID;
        case AutomationMode::none:
        case AutomationMode::playlist:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vividra::ScheduleResolver
