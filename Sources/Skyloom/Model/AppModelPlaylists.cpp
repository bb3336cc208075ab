// Favourites and playlists: saving a wallpaper, storing, deleting and extending a
// playlist, and starting and advancing the playlist that plays on all displays.
#include <QString>

#include <algorithm>
#include <string>
#include <utility>

#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

std::string AppModel::trimmedPlaylistName(const std::string& name) {
    return QString::fromStdString(name).trimmed().toStdString();
}

void AppModel::toggleFavorite(const Wallpaper& wallpaper) {
    const std::string id = std::to_string(wallpaper.key);
    PersistentState next = state_;
    const bool saved = next.favorites.contains(id);
    if (saved) {
        next.forgetFavorite(id);
    } else {
        next.recordFavorite(id);
    }
    setState(std::move(next));
    if (!saved) count("wallpapers_saved");
}

void AppModel::savePlaylist(const WallpaperPlaylist& playlist) {
    WallpaperPlaylist stored = playlist;
    stored.name = trimmedPlaylistName(playlist.name);
    // The editor stays open on a blank name.
    if (stored.name.empty()) return;
    stored.interval = std::max(stored.interval, WallpaperPlaylist::minimumInterval);

    PersistentState next = state_;
    const auto existing = std::find_if(next.playlists.begin(), next.playlists.end(),
                                       [&](const WallpaperPlaylist& entry) { return entry.id == stored.id; });
    if (existing != next.playlists.end()) {
        *existing = stored;
    } else {
        next.playlists.push_back(stored);
    }
    setState(std::move(next));
    // The playing playlist counts down afresh with its new interval.
    if (state_.activePlaylist == stored.id) nextPlaylistDate_ = clock_.now() + stored.interval;
    setEditingPlaylist(std::nullopt);
}

void AppModel::deletePlaylist(WallpaperPlaylist playlist) {
    if (state_.activePlaylist == playlist.id) stopAutomation();
    PersistentState next = state_;
    std::erase_if(next.playlists, [&](const WallpaperPlaylist& entry) { return entry.id == playlist.id; });
    setState(std::move(next));
}

void AppModel::addToPlaylist(const Wallpaper& wallpaper, WallpaperPlaylist playlist) {
    WallpaperPlaylist extended = playlist;
    const std::string id = std::to_string(wallpaper.key);
    if (std::find(extended.wallpaperIDs.begin(), extended.wallpaperIDs.end(), id) == extended.wallpaperIDs.end())
        extended.wallpaperIDs.push_back(id);
    savePlaylist(extended);
    notify("Added to " + playlist.name);
}

void AppModel::startPlaylist(WallpaperPlaylist playlist) {
    beginPlaylist(std::move(playlist));
}

bool AppModel::beginPlaylist(WallpaperPlaylist playlist) {
    // The first listed wallpaper, also when the playlist is shuffled.
    const std::optional<std::string> firstID = playlist.next(std::nullopt, 0);
    const std::optional<Wallpaper> first = firstID ? wallpaper(*firstID) : std::nullopt;
    if (!first) {
        setMessage(UserMessage::make("Add wallpapers first", "Choose at least one wallpaper before playing this playlist."));
        return false;
    }
    PersistentState next = state_;
    next.automation = AutomationMode::playlist;
    setState(std::move(next));
    next = state_;
    next.activePlaylist = playlist.id;
    setState(std::move(next));
    nextPlaylistDate_ = clock_.now() + playlist.interval;
    lastScheduledID_ = firstID;
    apply(*first, "all", false);
    return true;
}

void AppModel::nextWallpaper() {
    if (state_.automation != AutomationMode::playlist) return;
    const WallpaperPlaylist* playlist = activePlaylistEntry();
    if (!playlist) return;
    // The wallpaper fetched ahead, else a fresh choice.
    const std::optional<std::string> nextID =
        queuedPlaylistID_ ? queuedPlaylistID_ : playlist->next(lastScheduledID_, randomPlaylistIndex());
    if (!nextID) return;
    // An unknown wallpaper is skipped; the countdown stays run out and the next tick tries again.
    const std::optional<Wallpaper> next = wallpaper(*nextID);
    if (!next) return;
    lastScheduledID_ = nextID;
    nextPlaylistDate_ = clock_.now() + playlist->interval;
    apply(*next, "all", false);
}

}  // namespace vividra
