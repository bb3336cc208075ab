// The answers about one wallpaper.
#include "Skyloom/Views/Lists/WallpaperStatus.hpp"

#include <QQmlEngine>

#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// Under QML, model_ stays null until componentComplete, and refresh does nothing before then.
WallpaperStatus::WallpaperStatus(QObject* parent) : QObject(parent) {}

WallpaperStatus::WallpaperStatus(AppModel& model, QObject* parent) : QObject(parent) {
    follow(model);
}

// The model comes from the ViewContext of the engine that created this object.
void WallpaperStatus::componentComplete() {
    follow(ViewContext::of(qmlEngine(this)).model());
}

// Besides the list's signals, allWallpapersChanged is followed too, because the record itself is
// looked up again by id.
void WallpaperStatus::follow(AppModel& model) {
    model_ = &model;
    for (const auto signal :
         {&AppModel::persistentStateChanged, &AppModel::availablePreviewsChanged, &AppModel::applyingIDChanged,
          &AppModel::displaysChanged, &AppModel::targetDisplayChanged, &AppModel::nativeDesktopDisplaysChanged,
          &AppModel::downloadedChanged, &AppModel::deliveryManifestChanged, &AppModel::libraryRevisionChanged,
          &AppModel::allWallpapersChanged})
        connect(model_, signal, this, &WallpaperStatus::refresh);
    // The first refresh fills the properties for whatever id was set before the model was known.
    refresh();
}

void WallpaperStatus::setWallpaperId(const QString& id) {
    // Setting the same id again emits nothing.
    if (id == id_) return;
    id_ = id;
    emit wallpaperIdChanged();
    refresh();
}

QVariant WallpaperStatus::wallpaper() const {
    return qtOptionalValue<WallpaperValue>(wallpaper_);
}

QUrl WallpaperStatus::posterURL() const {
    return model_ && wallpaper_ ? model_->posterURL(*wallpaper_) : QUrl();
}

void WallpaperStatus::refresh() {
    if (model_ == nullptr) return;
    // An unknown id gives no record, all flags false and canRemove false.
    auto found = model_->wallpaper(id_.toStdString());
    const WallpaperStatusFlags flags = found ? wallpaperStatus::flags(*model_, *found) : WallpaperStatusFlags{};
    const bool canRemove = found && model_->canRemoveDownload(*found);
    // The whole record is compared as well as the flags, so one `changed` signal covers every
    // property and fires only when something differs.
    if (found == wallpaper_ && flags == flags_ && canRemove == canRemove_) return;
    wallpaper_ = std::move(found);
    flags_ = flags;
    canRemove_ = canRemove;
    emit changed();
}

}  // namespace vividra
