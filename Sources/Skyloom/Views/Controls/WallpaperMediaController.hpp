#pragma once
// What `WallpaperMedia` shows over a wallpaper's poster: the file its looping video plays,
// the loading state and the failure text, from a load keyed "key-revision-quality-retry"
// that resolves the file to play through the media store under a lease of its own. It
// also times "preview.first_frame" from the start of a load to the first frame.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Model/ModelValues.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

class AppModel;
class ViewTask;

namespace wallpaperMedia {

// The load's identity: the key in decimal, the library revision, "true"/"false" for the
// original-quality setting and the retry count, joined by "-" ("42-0-false-0").
QString loadKey(std::int64_t key, int libraryRevision, bool originalQuality, int retry);

// The loading capsule's text.
QString loadingText(bool originalQuality);

// What the player is given for a resolved playback: a file URL, or the stream's address.
QUrl playerURL(const MediaStore::Playback& playback);

}  // namespace wallpaperMedia

class WallpaperMediaController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The wallpaper shown (set once, before completion).
    Q_PROPERTY(vividra::WallpaperValue wallpaper READ wallpaper WRITE setWallpaper NOTIFY wallpaperChanged)
    // A muted preview: no sound, and the preview file even when originals are asked for.
    Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY previewChanged)
    // The poster under the video (the model's poster address of the wallpaper).
    Q_PROPERTY(QUrl posterURL READ posterURL NOTIFY wallpaperChanged)
    // The resolved file for the player; empty while none.
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
    // The video layer is shown: a file is resolved and the wallpaper is a video.
    Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY sourceChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The last failure's text; empty while none.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(int retries READ retries NOTIFY loadKeyChanged)
    Q_PROPERTY(QString loadKey READ loadKey NOTIFY loadKeyChanged)
    // The user's settings as the player takes them.
    Q_PROPERTY(double speed READ speed NOTIFY settingsChanged)
    Q_PROPERTY(double volume READ volume NOTIFY settingsChanged)
    Q_PROPERTY(bool originalQuality READ originalQuality NOTIFY settingsChanged)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY settingsChanged)

public:
    // Resolves the file to play (the media store's `resolvePlayback` unless replaced).
    using Resolve = std::function<QCoro::Task<MediaStore::Playback>(Wallpaper wallpaper, bool original,
                                                                    std::string lease, std::stop_token stop)>;

    explicit WallpaperMediaController(QObject* parent = nullptr);
    // The view goes: an open first-frame span ends as failed; the lease is released and the
    // preview cache trimmed by work that does not depend on the view.
    ~WallpaperMediaController() override;

    WallpaperValue wallpaper() const { return wallpaper_; }
    void setWallpaper(const WallpaperValue& wallpaper);
    bool preview() const { return preview_; }
    void setPreview(bool preview);
    QUrl posterURL() const;
    QUrl source() const { return source_; }
    bool showsVideo() const;
    bool loading() const { return loading_; }
    QString failure() const { return failure_; }
    int retries() const { return retries_; }
    QString loadKey() const;
    double speed() const;
    double volume() const;
    bool originalQuality() const;
    QString loadingText() const { return wallpaperMedia::loadingText(originalQuality()); }

    // The lease the current load holds or asks for (empty before the first load).
    std::string lease() const { return lease_; }
    // Replaces how the file to play is resolved (tests hold a resolve back with it).
    void setResolve(Resolve resolve) { resolve_ = std::move(resolve); }

    // "Retry": a new load under a new identity.
    Q_INVOKABLE void retry();
    // The looping video's reports; reports for another file than the current one are stale.
    Q_INVOKABLE void reportFirstFrame(const QUrl& source);
    Q_INVOKABLE void reportFailure(const QUrl& source, const QString& message);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wallpaperChanged();
    void previewChanged();
    void sourceChanged();
    void loadingChanged();
    void failureChanged();
    void loadKeyChanged();
    void settingsChanged();

private:
    void identityChanged();
    void beginLoad();
    void takeResult();
    void takeFailure(const QString& message);
    void endFirstFrame(bool succeeded);
    void setSource(const QUrl& source);
    void setLoading(bool loading);
    void setFailure(const QString& failure);

    AppModel* model_ = nullptr;
    std::shared_ptr<MediaStore> store_;
    ViewTask* task_;
    Resolve resolve_;
    WallpaperValue wallpaper_;
    bool preview_ = false;
    bool complete_ = false;
    QUrl source_;
    bool loading_ = false;
    QString failure_;
    int retries_ = 0;
    QString currentKey_;
    std::string lease_;
    std::optional<ActiveSpan> firstFrame_;
};

}  // namespace vividra
