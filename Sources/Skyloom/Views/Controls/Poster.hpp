#pragma once
// `Poster { url: ... }`: a wallpaper's still picture filling the item, aspect kept and the
// overflow cut evenly, over the placeholder (the "photo" symbol on the placeholder colour)
// until a picture is had and whenever none can be. A file URL is decoded by the poster
// cache; another URL is first fetched into the media store's poster folder. On a shown
// window a load starts once the window has taken in its next frame. With a
// `radius` it paints itself inside that rounded rectangle (antialiased), so that a card
// needs no layer of its own to round its corners; with `shade` it darkens its lower half
// for a title (clear at the middle, `titleShade` at the bottom edge) in the same painting,
// which spares every frame a second layer blended over the card.

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stop_token>

namespace vividra {

class MediaStore;
class ViewContext;
class ViewTask;

namespace poster {

// The part of a picture of `source` size that fills `target` with the aspect kept: the
// whole of the shorter dimension, the longer one cut evenly on both sides. Empty when
// either size is empty.
QRectF cropRect(QSizeF source, QSizeF target);

// The picture of `url`: a file URL decoded by the poster cache, any other fetched through
// `store` first (measured as "poster.fetch"). None on every failure; a stop ends it with
// `platform::Cancelled`.
QCoro::Task<std::optional<QImage>> load(MediaStore* store, QUrl url, std::stop_token stop);

}  // namespace poster

class Poster : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    // The corner radius of the rounded rectangle painted in; 0 (the default): square.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Whether the title shade is painted over the lower half.
    Q_PROPERTY(bool shade READ shade WRITE setShade NOTIFY shadeChanged)
    // Whether a picture is shown (false: the placeholder).
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    // Whether a load is under way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    explicit Poster(QQuickItem* parent = nullptr);
    ~Poster() override;

    QUrl url() const { return url_; }
    void setUrl(const QUrl& url);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    bool shade() const { return shade_; }
    void setShade(bool shade);
    bool hasImage() const { return !image_.isNull(); }
    bool loading() const;

    void paint(QPainter* painter) override;

signals:
    void urlChanged();
    void radiusChanged();
    void shadeChanged();
    void imageChanged();
    void loadingChanged();

protected:
    void componentComplete() override;

private:
    void giveWork();
    void takeResult();
    // The picture, or the placeholder and its symbol, inside the rounded rectangle.
    void paintContent(QPainter* painter, const QRectF& bounds, qreal corner);

    QUrl url_;
    qreal radius_ = 0;
    bool shade_ = false;
    QImage image_;
    ViewContext* context_ = nullptr;
    ViewTask* task_;
};

}  // namespace vividra
