// The search of the playlist sheets and the wallpaper picker.
#include "Skyloom/Views/Playlists/SheetSearch.hpp"

#include <QQmlEngine>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/ModelValues.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

SheetSearch::SheetSearch(QObject* parent) : ViewTask(parent) {}

void SheetSearch::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || items_ != nullptr) return;
    model_ = &ViewContext::of(engine).model();
    items_ = new WallpaperListModel(*model_, [this]() -> const std::vector<Wallpaper>& { return found_; }, this);
    items_->setMarked(stdTextSet(marked_));
    emit itemsChanged();
}

void SheetSearch::setMarked(const QStringList& ids) {
    if (ids == marked_) return;
    marked_ = ids;
    if (items_ != nullptr) items_->setMarked(stdTextSet(marked_));
    emit markedChanged();
}

QCoro::Task<QVariant> SheetSearch::perform(QVariant key, std::stop_token stop) {
    const QString text = key.toString();
    if (model_ == nullptr) co_return QVariant();
    // The scheduler outlives the view; the wait ends with `Cancelled` when the search is
    // stopped, which ends the run without a result.
    if (!text.isEmpty()) co_await tasks::sleep(model_->scheduler(), pause, stop);
    if (stop.stop_requested()) co_return QVariant();
    found_ = model_->pickerItems(stdText(text));
    items_->refresh();
    co_return static_cast<int>(found_.size());
}

}  // namespace vividra
