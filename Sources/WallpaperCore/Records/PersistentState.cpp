/*
 * Keeps the favourites set and its recency list in step, keeps the general history, and converts
 * the state to and from JSON. `recordFavorite` and `forgetFavorite` change the set and the list
 * together. `reconcileFavoriteHistory` repairs the list after the two drift apart, for example
 * after loading or after trimming. `toJson` can leave out chosen fields, and `fromJson` fills any
 * missing key from a default-constructed state.
 */
#include "WallpaperCore/Records/PersistentState.hpp"

#include <algorithm>

#include "WallpaperCore/Records/StateChanges.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// Moves `id` to the front of a recency list (removing its other occurrences) and keeps
// at most `limit` entries.
void moveToFront(std::vector<std::string>& list, const std::string& id, std::size_t limit) {
    // Removing every occurrence first keeps the list free of duplicates. With [b, a, c], id a and
    // limit 3, the result is [a, b, c].
    std::erase(list, id);
    list.insert(list.begin(), id);
    // The oldest entries at the tail are the ones dropped.
    if (list.size() > limit) list.resize(limit);
}

}  // namespace

void PersistentState::recordFavorite(const std::string& id) {
    favorites.insert(id);
    // The set is not trimmed while the list is, so a favourite can be missing from the list until
    // it is reconciled.
    moveToFront(favoriteHistory, id, favoriteHistoryLimit);
}

void PersistentState::forgetFavorite(const std::string& id) {
    favorites.erase(id);
    // Every occurrence is removed, so the id leaves both the set and the list.
    std::erase(favoriteHistory, id);
}

void PersistentState::recordRecent(const std::string& id) { moveToFront(history, id, historyLimit); }

void PersistentState::reconcileFavoriteHistory() {
    // Drops listed ids that are no longer favourites, keeping the order of the rest, before any
    // missing favourites are appended.
    std::erase_if(favoriteHistory, [this](const std::string& id) { return !favorites.contains(id); });
    const std::set<std::string> listed(favoriteHistory.begin(), favoriteHistory.end());
    // A std::set of std::string is ordered byte by byte (unsigned), which for UTF-8 text
    // is the order of code points.
    for (const auto& id : favorites) {
        // Missing favourites go to the end, behind every entry that was already listed.
        if (!listed.contains(id)) favoriteHistory.push_back(id);
    }
}

PersistentState PersistentState::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    PersistentState state;
    // Each key falls back to the value that `state` received on construction.
    state.schemaVersion = json::optionalOr(object, "schemaVersion", state.schemaVersion);
    state.favorites = json::optionalOr(object, "favorites", state.favorites);
    state.history = json::optionalOr(object, "history", state.history);
    state.imports = json::optionalOr(object, "imports", state.imports);
    state.playlists = json::optionalOr(object, "playlists", state.playlists);
    state.settings = json::optionalOr(object, "settings", state.settings);
    state.assignments = json::optionalOr(object, "assignments", state.assignments);
    state.previousDesktops = json::optionalOr(object, "previousDesktops", state.previousDesktops);
    state.automation = json::optionalOr(object, "automation", state.automation);
    // A missing key leaves no active playlist.
    state.activePlaylist = uuid::optionalFromJson(object, "activePlaylist");
    state.favoriteHistory = json::optionalOr(object, "favoriteHistory", state.favoriteHistory);
    state.hiddenHomeRails = json::optionalOr(object, "hiddenHomeRails", state.hiddenHomeRails);
    state.homeRailOrder = json::optionalOr(object, "homeRailOrder", state.homeRailOrder);
    state.telemetryCounters = json::optionalOr(object, "telemetryCounters", state.telemetryCounters);
    state.hasSeenWelcome = json::optionalOr(object, "hasSeenWelcome", state.hasSeenWelcome);
    return state;
}

// Omitting nothing writes every field.
Json PersistentState::toJson() const { return toJson(StateChanges{}); }

Json PersistentState::toJson(const StateChanges& omitted) const {
    Json object = Json::object();
    // A field is written unless the caller named it in `omitted`.
    const auto written = [&omitted](StateField field) { return !omitted.contains(field); };
    if (written(StateField::schemaVersion)) object["schemaVersion"] = schemaVersion;
    if (written(StateField::favorites)) object["favorites"] = favorites;
    if (written(StateField::history)) object["history"] = history;
    if (written(StateField::imports)) object["imports"] = json::encodeEach(imports);
    if (written(StateField::playlists)) object["playlists"] = json::encodeEach(playlists);
    if (written(StateField::settings)) object["settings"] = settings.toJson();
    if (written(StateField::assignments)) object["assignments"] = assignments;
    if (written(StateField::previousDesktops)) object["previousDesktops"] = previousDesktops;
    if (written(StateField::automation)) object["automation"] = json::rawJson(automation);
    // An absent playlist writes no key even when it is not omitted, which `fromJson` reads back as
    // absent.
    if (activePlaylist && written(StateField::activePlaylist)) object["activePlaylist"] = uuid::toJson(*activePlaylist);
    if (written(StateField::favoriteHistory)) object["favoriteHistory"] = favoriteHistory;
    if (written(StateField::hiddenHomeRails)) object["hiddenHomeRails"] = hiddenHomeRails;
    if (written(StateField::homeRailOrder)) object["homeRailOrder"] = homeRailOrder;
    if (written(StateField::telemetryCounters)) object["telemetryCounters"] = telemetryCounters;
    if (written(StateField::hasSeenWelcome)) object["hasSeenWelcome"] = hasSeenWelcome;
    return object;
}

}  // namespace vividra
