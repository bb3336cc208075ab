// The similar wallpapers of the detail page.
#include "Skyloom/Views/Pages/SimilarWallpapers.hpp"

#include <QQmlEngine>

#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

SimilarWallpapers::SimilarWallpapers(QObject* parent) : ViewTask(parent) {}

// The list model is made once, and only when an engine exists. Its getter returns a reference to
// `similar_`, so the list shows whatever `perform` last stored there.
void SimilarWallpapers::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || items_ != nullptr) return;
    items_ = new WallpaperListModel(ViewContext::of(engine).model(), [this]() -> const std::vector<Wallpaper>& {
        return similar_;
    }, this);
    emit itemsChanged();
}

// A stopped run, or one without `items_`, returns 0 and leaves `similar_` untouched. An unknown id
// gives an empty list. The result is the number of similar wallpapers found.
QCoro::Task<QVariant> SimilarWallpapers::perform(QVariant key, std::stop_token stop) {
    if (stop.stop_requested() || items_ == nullptr) co_return 0;
    const AppModel& model = ViewContext::of(qmlEngine(this)).model();
    const auto wallpaper = model.wallpaper(key.toString().toStdString());
    similar_ = wallpaper ? model.similar(*wallpaper) : std::vector<Wallpaper>{};
    items_->refresh();
    co_return static_cast<int>(similar_.size());
}

}  // namespace vividra
