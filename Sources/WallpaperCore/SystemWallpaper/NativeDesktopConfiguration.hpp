#pragma once
// The desktop configuration that the application writes into the extension's Documents
// folder ("skyloom-desktop.json"), which video each display shows and how it plays, and
// the small rules around it that the application and the extension share.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/PropertyList/PropertyList.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

struct NativeDesktopConfiguration {
    static constexpr std::string_view filename = "skyloom-desktop.json";
    // The longest document read (a few hundred bytes per display): 1 MiB.
    static constexpr std::size_t maximumBytes = std::size_t{1} << 20;
    // The extension's managed choice, which follows this document per display.
    static constexpr std::string_view choiceID = "skyloom-desktop";
    // Posted after every write of the document.
    static constexpr std::string_view notification = "vov.azizid.Adarevo.desktopChanged";

    std::map<std::string, std::string> assignments;  // display key -> video id
    bool enabled = true;                              // the user's native-desktop setting
    bool paused = false;                              // the user's manual pause
    double speed = 1.0;
    bool pauseLowPower = false;
    bool pauseBattery = false;
    bool pauseFullscreen = false;

    // The video of `display`; a display without its own entry (or no display) gets the
    // video of the smallest display key, compared as byte texts. Nothing when empty.
    std::optional<std::string> videoID(const std::optional<std::string>& display) const;
    // `speed` clamped to 0.5 ... 1.5; 1.0 when it is not finite.
    double playbackSpeed() const;

    // All seven keys required with their exact JSON types ("speed" any number); other
    // members ignored. Throws DecodeError.
    static NativeDesktopConfiguration fromJson(const Json& object);
    // All seven keys. Throws EncodeError for a non-finite speed.
    Json toJson() const;
    // The document's bytes: compact UTF-8 JSON. Throws EncodeError.
    std::string encoded() const;
    // Reads the document's bytes. Throws DecodeError.
    static NativeDesktopConfiguration decode(std::string_view bytes);

    // Speeds compare as numbers, so a NaN speed equals nothing, itself included.
    bool operator==(const NativeDesktopConfiguration&) const = default;
};

namespace NativeDesktopSelection {

// The extension's bundle identifier, recorded by the system wallpaper store as the
// "Provider" of the extension's choices.
inline constexpr std::string_view provider = "vov.azizid.Adarevo.extension";

// The displays among `displays` whose desktop, in the parsed system wallpaper store,
// shows the extension's managed choice. A display without its own usable record is
// judged by the choices of "AllSpacesAndDisplays", else of "SystemDefault". Values of
// the wrong kind count as absent; never fails.
std::set<std::string> configuredDisplays(const platform::plist::Dictionary& store,
                                         const std::set<std::string>& displays);

}  // namespace NativeDesktopSelection

namespace WallpaperApplicationStatus {

// Whether `wallpaperID` is on every display of a non-empty `displays`, by the
// assignments and, when given, also by the displays the system store serves natively.
bool isApplied(std::string_view wallpaperID, const std::set<std::string>& displays,
               const std::map<std::string, std::string>& assignments,
               const std::optional<std::set<std::string>>& nativeDisplays);

}  // namespace WallpaperApplicationStatus

namespace NativeSnapshotTime {

// The position inside a looping video after `elapsed` seconds of playing: the
// remainder of elapsed / duration for positive finite values, else 0.
double seconds(std::optional<double> elapsed, double duration);

}  // namespace NativeSnapshotTime

}  // namespace vividra
