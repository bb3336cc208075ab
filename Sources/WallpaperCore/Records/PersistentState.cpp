#include "WallpaperCore/Records/PersistentState.hpp"

#include <algorithm>

#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// Moves `id` to the front of a recency list (removing its other occurrences) and keeps
// at most `limit` entries.
void moveToFront(std::vector<std::string>& list, const std::string& id, std::size_t limit) {
    std::erase(list, id);
    list.insert(list.begin(), id);
    if (list.size() > limit) list.resize(limit);
}

}  // namespace

void PersistentState::recordFavorite(const std::string& id) {
    favorites.insert(id);
    moveToFront(favoriteHistory, id, favoriteHistoryLimit);
}

void PersistentState::forgetFavorite(const std::string& id) {
    favorites.erase(id);
    std::erase(favoriteHistory, id);
}

void PersistentState::recordRecent(const std::string& id) { moveToFront(history, id, historyLimit); }

void PersistentState::reconcileFavoriteHistory() {
    std::erase_if(favoriteHistory, [this](const std::string& id) { return !favorites.contains(id); });
    const std::set<std::string> listed(favoriteHistory.begin(), favoriteHistory.end());
    // A std::set of std::string is ordered byte by byte (unsigned), which for UTF-8 text
    // is the order of code points.
    for (const auto& id : favorites) {
        if (!listed.contains(id)) favoriteHistory.push_back(id);
    }
}

PersistentState PersistentState::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    PersistentState state;
    state.schemaVersion = json::optionalOr(object, "schemaVersion", state.schemaVersion);
    state.favorites = json::optionalOr(object, "favorites", state.favorites);
    state.history = json::optionalOr(object, "history", state.history);
    state.imports = json::optionalOr(object, "imports", state.imports);
    state.playlists = json::optionalOr(object, "playlists", state.playlists);
    state.settings = json::optionalOr(object, "settings", state.settings);
    state.assignments = json::optionalOr(object, "assignments", state.assignments);
    state.previousDesktops = json::optionalOr(object, "previousDesktops", state.previousDesktops);
    state.automation = json::optionalOr(object, "automation", state.automation);
    state.activePlaylist = uuid::optionalFromJson(object, "activePlaylist");
    state.favoriteHistory = json::optionalOr(object, "favoriteHistory", state.favoriteHistory);
    state.hiddenHomeRails = json::optionalOr(object, "hiddenHomeRails", state.hiddenHomeRails);
    state.homeRailOrder = json::optionalOr(object, "homeRailOrder", state.homeRailOrder);
    state.telemetryCounters = json::optionalOr(object, "telemetryCounters", state.telemetryCounters);
    state.hasSeenWelcome = json::optionalOr(object, "hasSeenWelcome", state.hasSeenWelcome);
    return state;
}

Json PersistentState::toJson() const {
    Json object = Json::object();
    object["schemaVersion"] = schemaVersion;
    object["favorites"] = favorites;
    object["history"] = history;
    object["imports"] = json::encodeEach(imports);
    object["playlists"] = json::encodeEach(playlists);
    object["settings"] = settings.toJson();
    object["assignments"] = assignments;
    object["previousDesktops"] = previousDesktops;
    object["automation"] = json::rawJson(automation);
    if (activePlaylist) object["activePlaylist"] = uuid::toJson(*activePlaylist);
    object["favoriteHistory"] = favoriteHistory;
    object["hiddenHomeRails"] = hiddenHomeRails;
    object["homeRailOrder"] = homeRailOrder;
    object["telemetryCounters"] = telemetryCounters;
    object["hasSeenWelcome"] = hasSeenWelcome;
    return object;
}

}  // namespace vividra
