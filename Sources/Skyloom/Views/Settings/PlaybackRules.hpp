#pragma once
// The computed texts of the Playback and Displays cards as plain functions: the speed
// choices and their labels, whether the system path is in use, the sound row's text,
// symbol and slider position, the served-displays count, and a display row's subtitle
// and pixel size.

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

namespace playbackCard {

// The speed picker's choices, in its order.
inline constexpr std::array<float, 5> speedChoices{0.5F, 0.75F, 1.0F, 1.25F, 1.5F};

// The speed in the locale's shortest decimal form followed by "×" ("0.75×", "1×").
QString speedLabel(float speed, const QLocale& locale = QLocale());
// The choice that holds exactly `speed`, or -1 when none does.
int speedIndex(float speed);

// The system path plays the wallpaper: it is supported and the user did not switch it
// off (unset counts as on).
bool inUse(bool supported, std::optional<bool> enabled);

// "<served> of <screens> displays configured" (always plural).
std::string displayCountText(std::size_t served, std::size_t screens);

// `volume` × 100 in 32-bit floating point, truncated toward zero and saturated to the
// 64-bit range; a volume that is not finite counts as 0.
std::int64_t volumePercent(float volume);
// "Native desktop playback is silent" while the system path plays, else "Muted" for a
// volume of exactly 0, else "Volume <percent>%".
std::string soundText(float volume, bool systemPathInUse);
// "speaker.slash" for a volume of exactly 0, else "speaker.wave.2".
std::string soundSymbol(float volume);
// Where the slider shows the volume: within 0 to 1, a volume that is no number at 0.
double sliderPosition(float volume);

}  // namespace playbackCard

namespace displaysCard {

// The subtitle's fallback.
inline constexpr std::string_view systemWallpaper = "System wallpaper";

// The title of the wallpaper assigned to the display `key`, else "System wallpaper" (no
// assignment, or one naming an id that `find` does not resolve).
std::string subtitle(const std::map<std::string, std::string>& assignments, const std::string& key,
                     const std::function<const Wallpaper*(const std::string&)>& find);
// "<width> × <height>": each side times `factor`, its fraction dropped (333 at 1.5 is 499).
std::string pixelSize(double width, double height, double factor);

}  // namespace displaysCard

}  // namespace vividra
