// The media view's load, lease and first-frame span.
#include "Skyloom/Views/Controls/WallpaperMediaController.hpp"

#include <QQmlEngine>
#include <QUuid>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "Skyloom/Views/Support/ViewTask.hpp"

namespace vividra {

namespace {

// Ends a lease and then trims the preview cache; both are submitted to the store at once,
// in this order, and the store stays alive until they are done.
QCoro::Task<void> releaseAndTrim(std::shared_ptr<MediaStore> store, std::string lease) {
    QCoro::Task<void> release = store->releasePreview(std::move(lease));
    QCoro::Task<void> trim = store->trimPreviewCache();
    co_await std::move(release);
    co_await std::move(trim);
}

// One load: the file to play, or the stop. A load stopped after it may have leased a file
// gives its own lease back (no other load uses its id) and trims, whether the stop came
// before or after the store answered.
QCoro::Task<QVariant> resolveForPlayer(WallpaperMediaController::Resolve resolve, std::shared_ptr<MediaStore> store,
                                       Wallpaper wallpaper, bool original, std::string lease, std::stop_token stop) {
    std::optional<MediaStore::Playback> playback;
    try {
        // A `Cancelled` from the resolve is swallowed, so the stopped path below still gives the
        // lease back. Other exceptions pass through to the task.
        playback = co_await resolve(std::move(wallpaper), original, lease, stop);
    } catch (const platform::Cancelled&) {
    }
    // Two cases end here: no playback because the resolve was cancelled, or a stop that came after
    // a successful answer. Both release the lease and then end the task with `Cancelled`.
    if (!playback || stop.stop_requested()) {
        // With no store, because no model was found, there is nothing to release.
        if (store) releaseAndTrim(store, lease);
        throw platform::Cancelled();
    }
    // `takeResult` reads this value back with `toUrl`.
    co_return QVariant(wallpaperMedia::playerURL(*playback));
}

}  // namespace

// Key 42, revision 3, original quality and one retry give "42-3-true-1". Changing any part gives a
// new key, and a new key means a new load.
QString wallpaperMedia::loadKey(std::int64_t key, int libraryRevision, bool originalQuality, int retry) {
    return QStringLiteral("%1-%2-%3-%4")
        .arg(key)
        .arg(libraryRevision)
        .arg(originalQuality ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(retry);
}

QString wallpaperMedia::loadingText(bool originalQuality) {
    return originalQuality ? QStringLiteral("Loading original…") : QStringLiteral("Loading preview…");
}

QUrl wallpaperMedia::playerURL(const MediaStore::Playback& playback) {
    // A local path becomes a file URL. Any other playback is parsed in strict mode, so a malformed
    // address yields an invalid `QUrl`.
    if (const auto* file = std::get_if<MediaStore::Path>(&playback))
        return QUrl::fromLocalFile(QString::fromStdString(file->string()));
    return QUrl(QString::fromStdString(std::get<Url>(playback).string()), QUrl::StrictMode);
}

// The task's result and failure flow into `source` and `failure` through these two handlers.
WallpaperMediaController::WallpaperMediaController(QObject* parent) : QObject(parent), task_(new ViewTask(this)) {
    connect(task_, &ViewTask::resultChanged, this, &WallpaperMediaController::takeResult);
    connect(task_, &ViewTask::failed, this, &WallpaperMediaController::takeFailure);
}

WallpaperMediaController::~WallpaperMediaController() {
    endFirstFrame(false);
    // A lease is released only if a load ever took one.
    if (store_ && !lease_.empty()) releaseAndTrim(store_, lease_);
}

void WallpaperMediaController::setWallpaper(const WallpaperValue& wallpaper) {
    // An equal value changes nothing and starts no reload.
    if (wallpaper == wallpaper_) return;
    wallpaper_ = wallpaper;
    emit wallpaperChanged();
    identityChanged();
}

void WallpaperMediaController::setPreview(bool preview) {
    if (preview == preview_) return;
    preview_ = preview;
    emit previewChanged();
    // `preview` is not part of the load key, so toggling it changes sound and settings but leaves
    // the current file until the identity changes.
    emit settingsChanged();
}

QUrl WallpaperMediaController::posterURL() const {
    return model_ && wallpaper_.valid() ? model_->posterURL(wallpaper_.record()) : QUrl();
}

bool WallpaperMediaController::showsVideo() const {
    return !source_.isEmpty() && wallpaper_.record().durationSeconds > 0;
}

QString WallpaperMediaController::loadKey() const {
    // Without a model, the revision counts as 0 and original quality as false.
    return wallpaperMedia::loadKey(wallpaper_.record().key, model_ ? model_->libraryRevision() : 0,
                                   originalQuality(), retries_);
}

double WallpaperMediaController::speed() const {
    return model_ ? model_->state().settings.speed : 1.0;
}

double WallpaperMediaController::volume() const {
    // A preview, or a missing model, is muted (0.0).
    return preview_ || !model_ ? 0.0 : model_->state().settings.volume;
}

bool WallpaperMediaController::originalQuality() const {
    return model_ && model_->originalQuality();
}

void WallpaperMediaController::componentComplete() {
    // Without an engine, `model_` stays null. Completion still happens, and each load then ends at
    // once with no file.
    if (QQmlEngine* engine = qmlEngine(this)) {
        model_ = &ViewContext::of(engine).model();
        store_ = model_->sharedMedia();
        connect(model_, &AppModel::persistentStateChanged, this, [this] {
            emit settingsChanged();
            identityChanged();
        });
        connect(model_, &AppModel::libraryRevisionChanged, this, &WallpaperMediaController::identityChanged);
        // A resolve set before completion (from `setResolve`) is kept.
        if (!resolve_) {
            resolve_ = [store = store_](Wallpaper wallpaper, bool original, std::string lease, std::stop_token stop) {
                return store->resolvePlayback(std::move(wallpaper), original, std::move(lease), std::move(stop));
            };
        }
        emit wallpaperChanged();
        emit settingsChanged();
    }
    // `complete_` keeps property writes made during creation from starting loads before the model
    // is known.
    complete_ = true;
    identityChanged();
}

void WallpaperMediaController::retry() {
    // Raising the count changes the last part of the key, so a retry starts a new load even when
    // nothing else changed.
    ++retries_;
    identityChanged();
}

void WallpaperMediaController::identityChanged() {
    if (!complete_ || !wallpaper_.valid()) return;
    const QString key = loadKey();
    // An unchanged key keeps the current load running. For example, a settings change that leaves
    // original quality alone starts nothing.
    if (key == currentKey_) return;
    currentKey_ = key;
    emit loadKeyChanged();
    beginLoad();
}

void WallpaperMediaController::beginLoad() {
    // Source and failure are cleared first, so the view falls back to the poster while the new
    // load runs.
    setSource({});
    setFailure({});
    setLoading(true);
    if (!model_ || model_->rendersViews()) {
        // The offscreen rendering of the views shows the poster alone and asks for no file.
        setLoading(false);
        return;
    }
    // A span still open from the previous load ends as failed before a new one opens. Only a video
    // (duration above 0) gets a span.
    endFirstFrame(false);
    const Wallpaper& wallpaper = wallpaper_.record();
    if (wallpaper.durationSeconds > 0)
        firstFrame_ = Diagnostics::begin(PerformanceSpan::previewFirstFrame, std::to_string(wallpaper.key));
    // A preview always asks for the preview file, whatever the setting.
    const bool original = !preview_ && originalQuality();

    // The previous load's file is off screen now: its lease ends. Each load leases under its
    // own id, so a late release of a stopped load never drops the lease of a newer one.
    if (!lease_.empty()) store_->releasePreview(lease_);
    // The lease id is a fresh upper-case UUID without braces.
    lease_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The work captures copies of the resolve, store, wallpaper and lease, and never touches
    // `this`.
    task_->setWork([resolve = resolve_, store = store_, wallpaper, original, lease = lease_](
                       QVariant, std::stop_token stop) -> QCoro::Task<QVariant> {
        return resolveForPlayer(resolve, store, wallpaper, original, lease, std::move(stop));
    });
    task_->start();
}

void WallpaperMediaController::takeResult() {
    setSource(task_->result().toUrl());
    setLoading(false);
}

void WallpaperMediaController::takeFailure(const QString& message) {
    setFailure(message);
    endFirstFrame(false);
    setLoading(false);
}

void WallpaperMediaController::reportFirstFrame(const QUrl& source) {
    // Reports about a file other than the current source are stale and change nothing.
    if (source != source_) return;
    endFirstFrame(true);
}

void WallpaperMediaController::reportFailure(const QUrl& source, const QString& message) {
    if (source != source_) return;
    endFirstFrame(false);
    setFailure(message);
}

void WallpaperMediaController::endFirstFrame(bool succeeded) {
    if (!firstFrame_) return;
    // The span is moved out and the optional reset before `end`, so the span ends exactly once
    // even if this is reached again.
    const ActiveSpan span = std::move(*firstFrame_);
    firstFrame_.reset();
    span.end(succeeded, std::nullopt);
}

void WallpaperMediaController::setSource(const QUrl& source) {
    // Each of these three setters emits its signal only on a real change.
    if (source == source_) return;
    source_ = source;
    emit sourceChanged();
}

void WallpaperMediaController::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
}

void WallpaperMediaController::setFailure(const QString& failure) {
    if (failure == failure_) return;
    failure_ = failure;
    emit failureChanged();
}

}  // namespace vividra
