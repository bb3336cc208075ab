// The Playback and Displays cards' computed texts.
#include "Skyloom/Views/Settings/PlaybackRules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vividra {

namespace {

// `value` truncated toward zero, held within the 64-bit range (a value that is no number
// counts as 0).
std::int64_t saturatedTruncation(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double beyond the range; everything below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

QString playbackCard::speedLabel(float speed, const QLocale& locale) {
    return locale.toString(static_cast<double>(speed), 'g', QLocale::FloatingPointShortest) + QChar(0x00D7);
}

int playbackCard::speedIndex(float speed) {
    const auto found = std::find(speedChoices.begin(), speedChoices.end(), speed);
    return found == speedChoices.end() ? -1 : static_cast<int>(found - speedChoices.begin());
}

bool playbackCard::inUse(bool supported, std::optional<bool> enabled) {
    return supported && enabled != false;
}

std::string playbackCard::displayCountText(std::size_t served, std::size_t screens) {
    return fmt::format("{} of {} displays configured", served, screens);
}

std::int64_t playbackCard::volumePercent(float volume) {
    if (!std::isfinite(volume)) return 0;
    // The product in 32-bit floating point, as the level is stored; it may overflow to an
    // infinity, which saturates.
    const float percent = volume * 100.0F;
    return saturatedTruncation(static_cast<double>(percent));
}

std::string playbackCard::soundText(float volume, bool systemPathInUse) {
    if (systemPathInUse) return "Native desktop playback is silent";
    if (volume == 0.0F) return "Muted";
    return fmt::format("Volume {}%", volumePercent(volume));
}

std::string playbackCard::soundSymbol(float volume) {
    return volume == 0.0F ? "speaker.slash" : "speaker.wave.2";
}

double playbackCard::sliderPosition(float volume) {
    if (std::isnan(volume)) return 0.0;
    return std::clamp(static_cast<double>(volume), 0.0, 1.0);
}

std::string displaysCard::subtitle(const std::map<std::string, std::string>& assignments, const std::string& key,
                                   const std::function<const Wallpaper*(const std::string&)>& find) {
    const auto assigned = assignments.find(key);
    if (assigned != assignments.end()) {
        if (const Wallpaper* wallpaper = find(assigned->second)) return wallpaper->title;
    }
    return std::string(systemWallpaper);
}

std::string displaysCard::pixelSize(double width, double height, double factor) {
    return fmt::format("{} \u00D7 {}", saturatedTruncation(width * factor), saturatedTruncation(height * factor));
}

}  // namespace vividra
