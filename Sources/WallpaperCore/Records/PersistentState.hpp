#pragma once
// The one document of user state, and the rules that keep its two recency lists in shape.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra {

class StateChanges;

// A plain record; it enforces no relation between its fields (an id need not name a
// known wallpaper). Wallpaper ids are the decimal text of a wallpaper's key.
struct PersistentState {
    // The only document format this version reads.
    static constexpr std::int64_t currentSchemaVersion = 1;
    // recordRecent keeps `history` to this many entries.
    static constexpr std::size_t historyLimit = 100;
    // recordFavorite keeps `favoriteHistory` to this many entries.
    static constexpr std::size_t favoriteHistoryLimit = 200;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::set<std::string> favorites;
    std::vector<std::string> history;  // newest first
    std::vector<Wallpaper> imports;
    std::vector<WallpaperPlaylist> playlists;  // in the order shown
    AppSettings settings;
    std::map<std::string, std::string> assignments;       // display key -> wallpaper id
    std::map<std::string, std::string> previousDesktops;  // display key -> absolute URL text of the earlier picture
    AutomationMode automation = AutomationMode::none;
    std::optional<std::string> activePlaylist;  // UUID text, upper case
    std::vector<std::string> favoriteHistory;   // most recently saved first
    std::set<std::string> hiddenHomeRails;
    std::vector<std::string> homeRailOrder;
    std::map<std::string, std::int64_t> telemetryCounters;  // event name -> count
    bool hasSeenWelcome = false;

    // Saves `id` and moves it to the front of favoriteHistory, which is then cut to
    // its first 200 entries (favorites itself is never cut).
    void recordFavorite(const std::string& id);
    // Un-saves `id` and removes every occurrence of it from favoriteHistory.
    void forgetFavorite(const std::string& id);
    // Moves `id` to the front of history, which is then cut to its first 100 entries.
    void recordRecent(const std::string& id);
    // Drops entries of favoriteHistory that are not favourites, then appends the
    // favourites it misses in ascending code-point order of their text. No limit applies.
    void reconcileFavoriteHistory();

    // Tolerant: a missing or null key takes its default; a present value that does not
    // decode completely (even one element of a list) fails the whole document. The
    // schema version is read as any integer. Throws DecodeError.
    static PersistentState fromJson(const Json& object);
    // All keys; "activePlaylist" only when present. Throws EncodeError for a value JSON
    // cannot hold (a non-finite number, a playlist id that is not a UUID).
    Json toJson() const;
    // The same without the keys of the fields in `omitted` (`nativeDesktopEnabled` is
    // written with the settings), for a writer that keeps their text from before.
    Json toJson(const StateChanges& omitted) const;

    bool operator==(const PersistentState&) const = default;
};

}  // namespace vividra
