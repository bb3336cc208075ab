// The poster prefetch: the remote posters of the cards the pages show, fetched into the
// media store's poster cache ahead of need by one background task, one at a time.
#include <QPointer>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

void AppModel::prefetchPosters(const std::vector<Wallpaper>& items, std::size_t limit) {
    if (rendersViews()) return;
    std::vector<std::string> remote;
    for (std::size_t index = 0; index < std::min(limit, items.size()); ++index) {
        const QUrl poster = posterURL(items[index]);
        if (!poster.isLocalFile()) remote.push_back(poster.toString().toStdString());
    }
    if (remote.empty()) return;
    prefetchQueue_.enqueue(remote);
    drainPosterPrefetch();
}

void AppModel::drainPosterPrefetch() {
    if (posterPrefetch_ || prefetchQueue_.isEmpty()) return;
    const TaskHandle handle;
    posterPrefetch_ = handle;
    runPosterPrefetch(handle);
}

QCoro::Task<void> AppModel::runPosterPrefetch(TaskHandle handle) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    while (model) {
        const std::optional<std::string> next = prefetchQueue_.next();
        if (!next || handle.isCancelled()) break;
        const std::optional<Url> poster = Url::parse(*next);
        if (!poster) continue;
        try {
            co_await media->resolvePoster(*poster, false, handle.token());
        } catch (const std::exception&) {
            // A poster that cannot be fetched is loaded by its card; the drain goes on.
        }
    }
    // A cancelled drain may already have a successor, which keeps its handle.
    if (model && posterPrefetch_ == handle) posterPrefetch_.reset();
}

void AppModel::cancelPosterPrefetch() {
    if (posterPrefetch_) {
        posterPrefetch_->cancel();
        posterPrefetch_.reset();
    }
    prefetchQueue_.clear();
}

}  // namespace vividra
