#pragma once
// The similar wallpapers of the detail page: `SimilarWallpapers { wallpaperId: ... }` asks
// the model once per id, when the page is made, and keeps the answer in `items` (a
// wallpaper list for a card grid). A later change of the catalogue leaves it as it is.

#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <vector>

#include "Skyloom/Views/Lists/WallpaperListModel.hpp"
#include "Skyloom/Views/Support/ViewTask.hpp"

namespace vividra {

class SimilarWallpapers : public ViewTask {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString wallpaperId READ wallpaperId WRITE setWallpaperId NOTIFY keyChanged)
    // Empty until the first run; made once the engine is known.
    Q_PROPERTY(vividra::WallpaperListModel* items READ items NOTIFY itemsChanged)

public:
    explicit SimilarWallpapers(QObject* parent = nullptr);

    QString wallpaperId() const { return key().toString(); }
    void setWallpaperId(const QString& id) { setKey(id); }
    WallpaperListModel* items() const { return items_; }

    void classBegin() override;

signals:
    void itemsChanged();

protected:
    QCoro::Task<QVariant> perform(QVariant key, std::stop_token stop) override;

private:
    std::vector<Wallpaper> similar_;
    WallpaperListModel* items_ = nullptr;
};

}  // namespace vividra
