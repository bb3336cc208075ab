#pragma once
// The poster address of a category tile: `CategoryPoster { wallpaperKey: key }.url` is the
// poster of the wallpaper the category names while the model has it, else the file
// "Posters/<key>.webp" among the resources. It follows the model's wallpapers.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vividra {

class AppModel;

class CategoryPoster : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The decimal key (an import's key exceeds a QML number).
    Q_PROPERTY(QString wallpaperKey READ wallpaperKey WRITE setWallpaperKey NOTIFY wallpaperKeyChanged)
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)

public:
    explicit CategoryPoster(QObject* parent = nullptr);

    QString wallpaperKey() const { return key_; }
    void setWallpaperKey(const QString& key);
    QUrl url() const { return url_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wallpaperKeyChanged();
    void urlChanged();

private:
    void refresh();

    AppModel* model_ = nullptr;
    QString key_;
    QUrl url_;
};

}  // namespace vividra
