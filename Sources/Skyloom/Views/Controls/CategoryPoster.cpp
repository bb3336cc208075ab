// The poster address of a category tile.
#include "Skyloom/Views/Controls/CategoryPoster.hpp"

#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Controls/CardRules.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

CategoryPoster::CategoryPoster(QObject* parent) : QObject(parent) {}

void CategoryPoster::componentComplete() {
    // The model is found through the engine, which is only known once the component completes.
    // Until then `refresh` does nothing.
    model_ = &ViewContext::of(qmlEngine(this)).model();
    // Either signal can change which wallpapers the model has, so the address is worked out again.
    for (const auto signal : {&AppModel::allWallpapersChanged, &AppModel::deliveryManifestChanged})
        connect(model_, signal, this, &CategoryPoster::refresh);
    refresh();
}

void CategoryPoster::setWallpaperKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    emit wallpaperKeyChanged();
    refresh();
}

void CategoryPoster::refresh() {
    if (model_ == nullptr) return;
    bool valid = false;
    // An empty or non-numeric key gives an empty URL.
    const qint64 key = key_.toLongLong(&valid);
    const QUrl url = valid ? categoryTile::posterURL(*model_, key) : QUrl();
    // `urlChanged` is emitted only when the address really differs.
    if (url == url_) return;
    url_ = url;
    emit urlChanged();
}

}  // namespace vividra
