// Stopping the automation, and fetching the running playlist's next wallpaper one
// interval ahead so that its original is local when its turn comes.
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

std::int64_t AppModel::randomPlaylistIndex() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int64_t>(0, std::numeric_limits<std::int64_t>::max())(generator);
}

const WallpaperPlaylist* AppModel::activePlaylistEntry() const {
    const auto found = std::find_if(state_.playlists.begin(), state_.playlists.end(),
                                    [&](const WallpaperPlaylist& entry) { return entry.id == state_.activePlaylist; });
    return found == state_.playlists.end() ? nullptr : &*found;
}

void AppModel::stopAutomation() {
    if (prefetchTask_) {
        prefetchTask_->cancel();
        prefetchTask_.reset();
    }
    queuedPlaylistID_.reset();
    // Two changes of the state, each saved; the save step removes the timer.
    PersistentState next = state_;
    next.automation = AutomationMode::none;
    setState(std::move(next));
    next = state_;
    next.activePlaylist.reset();
    setState(std::move(next));
    nextPlaylistDate_.reset();
    lastScheduledID_.reset();
}

void AppModel::prefetchNextPlaylist() {
    if (prefetchTask_) prefetchTask_->cancel();
    queuedPlaylistID_.reset();
    if (state_.automation != AutomationMode::playlist) return;
    const WallpaperPlaylist* playlist = activePlaylistEntry();
    if (!playlist) return;
    const std::optional<std::string> nextID = playlist->next(lastScheduledID_, randomPlaylistIndex());
    if (!nextID) return;
    const std::optional<Wallpaper> next = wallpaper(*nextID);
    if (!next) return;

    queuedPlaylistID_ = *nextID;
    const TaskHandle handle;
    prefetchTask_ = handle;
    fetchAhead(*next, handle.token());
}

QCoro::Task<void> AppModel::fetchAhead(Wallpaper wallpaper, std::stop_token stop) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    try {
        co_await media->resolve(std::move(wallpaper), true, {}, std::move(stop));
    } catch (...) {
        // The apply resolves it again when its turn comes.
        co_return;
    }
    if (!model) co_return;
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
}

}  // namespace vividra
