#pragma once
// Every user setting of the application, and the user's answer to sharing diagnostics.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

// The user's answer to sharing anonymous diagnostics.
enum class TelemetryConsent {
    unasked,   // not asked yet
    granted,   // agreed
    declined,  // refused
};

template <>
struct RawValues<TelemetryConsent> {
    static constexpr std::array table{
        std::pair{TelemetryConsent::unasked, std::string_view("unasked")},
        std::pair{TelemetryConsent::granted, std::string_view("granted")},
        std::pair{TelemetryConsent::declined, std::string_view("declined")},
    };
};

// Only a granted consent lets usage be counted and the diagnostics report be built.
constexpr bool collects(TelemetryConsent consent) { return consent == TelemetryConsent::granted; }

// A plain record: no field is range-checked; consumers apply their own rules.
// A default-constructed record holds every default.
struct AppSettings {
    std::optional<bool> nativeDesktopEnabled;  // hand wallpapers to the system path; absent until chosen
    float speed = 1.0F;                        // playback rate
    float volume = 0.0F;                       // own desktop path only; 0 is silent
    bool showMenuBar = true;
    bool pauseLowPower = false;
    bool pauseBattery = false;                 // below 20 % on battery
    bool pauseFullscreen = false;
    bool originalQuality = false;              // browser streams originals instead of previews
    std::int64_t downloadLimitBytes = 5'000'000'000;  // 0: no limit
    TelemetryConsent telemetryConsent = TelemetryConsent::unasked;
    std::optional<std::string> telemetryInstallID;
    std::optional<std::string> libraryPath;                   // external library folder
    std::optional<std::vector<std::uint8_t>> libraryBookmark;  // bookmark bytes of that folder
    std::int64_t dayMinute = 360;    // hour * 60 + minute at which the day slot begins (06:00)
    std::int64_t nightMinute = 1080;  // ... and the night slot (18:00)
    std::optional<std::string> dayID;    // wallpaper ids of the day/night schedule
    std::optional<std::string> nightID;
    std::optional<std::string> lightID;  // wallpaper ids of the light/dark schedule
    std::optional<std::string> darkID;

    // Tolerant: a missing or null key takes its default; a present value must have the
    // field's type (the bookmark valid base64, the consent one of its texts). Unknown
    // keys are ignored. Throws DecodeError.
    static AppSettings fromJson(const Json& object);
    // Absent optional fields write no key. Throws EncodeError for a non-finite speed or volume.
    Json toJson() const;

    bool operator==(const AppSettings&) const = default;
};

}  // namespace vividra
