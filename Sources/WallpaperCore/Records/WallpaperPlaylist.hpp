#pragma once
// A playlist: a named, ordered list of wallpaper ids shown one after another on all
// displays, and the automation mode that says what switches the wallpaper.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

struct WallpaperPlaylist {
    // Seconds; the constructor raises shorter intervals to this.
    static constexpr double minimumInterval = 10.0;

    std::string id;                         // UUID text, upper case
    std::string name;
    std::vector<std::string> wallpaperIDs;  // in playing order
    double interval = minimumInterval;      // seconds each wallpaper stays
    bool shuffle = false;

    // Normalises: repeated ids are dropped (first occurrences keep their order) and an
    // interval below 10 seconds, not a number or infinite becomes 10. A UUID text given in
    // lower case is kept in upper case. Later assignments are not normalised.
    WallpaperPlaylist(std::string id, std::string name, std::vector<std::string> wallpaperIDs, double interval,
                      bool shuffle);

    // The id to show after `current` (nullopt: nothing shown yet); nullopt only for an
    // empty playlist. In order: the id after the first occurrence of `current`,
    // wrapping, or the first id. Shuffled: the id at |randomIndex rem n| among the
    // ids other than `current` (the first id when there is none). Draws no random number.
    std::optional<std::string> next(const std::optional<std::string>& current, std::int64_t randomIndex) const;

    // All five keys required; values are stored unchanged (no normalising). Throws DecodeError.
    static WallpaperPlaylist fromJson(const Json& object);
    // Throws EncodeError for a non-finite interval or an id that is not a UUID.
    Json toJson() const;

    bool operator==(const WallpaperPlaylist&) const = default;
};

// What switches the wallpaper automatically.
enum class AutomationMode {
    none,        // nothing
    playlist,    // the active playlist
    dayNight,    // the day/night schedule of the settings
    appearance,  // the light/dark schedule, following the system appearance
};

template <>
struct RawValues<AutomationMode> {
    static constexpr std::array table{
        std::pair{AutomationMode::none, std::string_view("none")},
        std::pair{AutomationMode::playlist, std::string_view("playlist")},
        std::pair{AutomationMode::dayNight, std::string_view("dayNight")},
        std::pair{AutomationMode::appearance, std::string_view("appearance")},
    };
};

}  // namespace vividra

template <>
struct std::hash<vividra::WallpaperPlaylist> {
    std::size_t operator()(const vividra::WallpaperPlaylist& playlist) const noexcept;
};
