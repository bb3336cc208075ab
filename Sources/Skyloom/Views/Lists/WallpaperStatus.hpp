#pragma once
// The per-wallpaper answers of one wallpaper named by id, for views outside a list (the
// detail page, the hero): `WallpaperStatus { wallpaperId: AppModel.selection.id }`. Its
// properties follow the model's change signals, as the list roles do.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include "Skyloom/Views/Lists/WallpaperListModel.hpp"

namespace vividra {

class WallpaperStatus : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString wallpaperId READ wallpaperId WRITE setWallpaperId NOTIFY wallpaperIdChanged)
    // The wallpaper, or undefined for an id the model does not know.
    Q_PROPERTY(QVariant wallpaper READ wallpaper NOTIFY changed)
    Q_PROPERTY(QUrl posterURL READ posterURL NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(bool applied READ applied NOTIFY changed)
    Q_PROPERTY(bool canRemoveDownload READ canRemoveDownload NOTIFY changed)
    Q_PROPERTY(bool previewAvailable READ previewAvailable NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit WallpaperStatus(QObject* parent = nullptr);
    // Outside QML: follows `model` at once.
    WallpaperStatus(AppModel& model, QObject* parent = nullptr);

    QString wallpaperId() const { return id_; }
    void setWallpaperId(const QString& id);
    QVariant wallpaper() const;
    QUrl posterURL() const;
    bool favorite() const { return flags_.favorite; }
    bool applied() const { return flags_.applied; }
    bool canRemoveDownload() const { return canRemove_; }
    bool previewAvailable() const { return flags_.previewAvailable; }
    bool busy() const { return flags_.busy; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wallpaperIdChanged();
    void changed();

private:
    void follow(AppModel& model);
    void refresh();

    AppModel* model_ = nullptr;
    QString id_;
    std::optional<Wallpaper> wallpaper_;
    WallpaperStatusFlags flags_;
    bool canRemove_ = false;
};

}  // namespace vividra
