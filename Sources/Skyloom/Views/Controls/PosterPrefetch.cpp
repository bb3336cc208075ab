// The poster prefetch of a card grid.
#include "Skyloom/Views/Controls/PosterPrefetch.hpp"

#include <QQmlEngine>

#include <algorithm>

#include "Skyloom/Views/Controls/CardRules.hpp"
#include "Skyloom/Views/Support/FrameWait.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// Sets the first key at once. `byCount_` is still false here, so with no list the key is the
// identity of an empty grid.
PosterPrefetch::PosterPrefetch(QObject* parent) : ViewTask(parent) {
    followIdentity();
}

// `qobject_cast` gives null for anything that is not a `WallpaperListModel`, so such an object
// counts as no list. Passing the list already held does nothing and emits nothing.
void PosterPrefetch::setItems(QObject* object) {
    auto* items = qobject_cast<WallpaperListModel*>(object);
    if (items == items_) return;
    // Drops every connection from the old list to this object, so its later changes no longer move
    // the key.
    if (items_) items_->disconnect(this);
    items_ = items;
    if (items_) {
        // Row changes go through the queued follow, so a burst of changes in one pass produces a
        // single recomputation.
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(items_, signal, this, &PosterPrefetch::followIdentityLater);
        connect(items_, &QAbstractItemModel::rowsMoved, this, &PosterPrefetch::followIdentityLater);
        connect(items_, &QAbstractItemModel::modelReset, this, &PosterPrefetch::followIdentityLater);
        connect(items_, &QAbstractItemModel::layoutChanged, this, &PosterPrefetch::followIdentityLater);
        // A record replaced at either end keeps the count but may change a key.
        connect(items_, &QAbstractItemModel::dataChanged, this, &PosterPrefetch::followIdentityLater);
    }
    emit itemsChanged();
    // A new list moves the key at once instead of waiting for the queued follow.
    followIdentity();
}

void PosterPrefetch::setByCount(bool byCount) {
    if (byCount == byCount_) return;
    byCount_ = byCount;
    emit byCountChanged();
    followIdentity();
}

void PosterPrefetch::followIdentityLater() {
    // `followPending_` merges requests. A reorder sent as ten `rowsMoved` signals queues one call,
    // because the flag stays set until that call runs.
    if (followPending_) return;
    followPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        followPending_ = false;
        followIdentity();
    }, Qt::QueuedConnection);
}

void PosterPrefetch::followIdentity() {
    const int count = items_ ? items_->rowCount() : 0;
    if (byCount_) {
        // The key is the decimal count (12 rows give "12"), so a row replaced in place leaves it
        // unchanged.
        setKey(QString::number(count));
        return;
    }
    // Only the count and the keys of the first and last rows go into the identity, so an edit
    // between the ends keeps the key.
    const std::string identity =
        count == 0 ? wallpaperGrid::identity(0, 0, 0)
                   : wallpaperGrid::identity(static_cast<std::size_t>(count), items_->wallpaperAt(0).key,
                                             items_->wallpaperAt(count - 1).key);
    setKey(QString::fromStdString(identity));
}

QCoro::Task<QVariant> PosterPrefetch::perform(QVariant, std::stop_token stop) {
    // The frame that shows the list's change comes first: asking for the posters (each a
    // look at the bundle's files) waits until it is taken in.
    co_await frameWait::NextFrame{qobject_cast<QQuickItem*>(parent())};
    // A stop, or a list destroyed during the frame wait, hands nothing over and reports 0.
    if (stop.stop_requested() || !items_) co_return 0;
    QQmlEngine* engine = qmlEngine(this);
    // Without an engine there is no view context to reach the model, so nothing is handed over.
    if (engine == nullptr) co_return 0;
    // The count is the row count capped at `prefetchLimit`, so a list shorter than the limit hands
    // over all of its rows.
    const int count = std::min(items_->rowCount(), wallpaperGrid::prefetchLimit);
    std::vector<Wallpaper> leading;
    leading.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) leading.push_back(items_->wallpaperAt(row));
    ViewContext::of(engine).model().prefetchPosters(leading, wallpaperGrid::prefetchLimit);
    co_return count;
}

}  // namespace vividra
