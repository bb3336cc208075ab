// Applying a wallpaper: prepared sessions, the first-frame wait, the still, the commit of
// desktop pictures and sessions, the fade, and stopping sessions.
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"

#include <QVariantAnimation>

#include <exception>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Media/MediaFailure.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/SystemWallpaper/DesktopImageReadback.hpp"

namespace vividra {

// Used both for still images set directly and for pictures prepared on the worker, so both paths
// scale alike.
platform::DesktopPictureOptions DesktopEngine::pictureOptions() {
    return {.imageScaling = platform::DesktopPictureOptions::proportionallyUpOrDown, .allowClipping = true};
}

QEasingCurve DesktopEngine::fadeCurve() {
    // The control points of the platform's ease-in-ease-out timing function.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment runs from the curve's start at (0, 0) to (1, 1), so the alpha goes from 0 to 1
    // over the fade.
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

std::string DesktopEngine::screenID(const platform::DisplayScreen& screen) {
    // The same key that commit and stop use for sessions_, so a still image set on a screen ends
    // that screen's video session.
    return platform::displayKey(screen);
}

QCoro::Task<void> DesktopEngine::apply(Wallpaper wallpaper, std::filesystem::path file,
                                       std::vector<platform::DisplayScreen> screens,
                                       std::function<bool()> isCurrent, std::stop_token stop) {
    // An empty isCurrent means no newer request can supersede this one.
    if (!isCurrent) isCurrent = [] { return true; };
    // The ID is read before the wallpaper is moved into applyWallpaper, so the timing span keeps
    // its label.
    const std::string id = wallpaper.id();
    co_await Diagnostics::measureAsync(PerformanceSpan::desktopApply, id, std::nullopt, [&]() -> QCoro::Task<void> {
        co_await applyWallpaper(std::move(wallpaper), std::move(file), std::move(screens), std::move(isCurrent),
                                std::move(stop));
    });
}

QCoro::Task<void> DesktopEngine::applyWallpaper(Wallpaper wallpaper, std::filesystem::path file,
                                                std::vector<platform::DisplayScreen> screens,
                                                std::function<bool()> isCurrent, std::stop_token stop) {
    const std::string wallpaperID = wallpaper.id();

    // A duration of zero or less marks a still image. Each screen is checked for a stop and for a
    // newer request before its picture is set, and its video session, if any, is then stopped; the
    // readback is noted once, for the first screen.
    if (wallpaper.durationSeconds <= 0) {
        // A still image is the desktop picture itself, screen by screen.
        for (const auto& screen : screens) {
            platform::checkCancellation(stop);
            if (!isCurrent()) throw platform::Cancelled();
            services_.desktopPicture.setImage(file, screen, pictureOptions());
            this->stop(screenID(screen));
        }
        if (!screens.empty()) noteReadbackStaleness(file, screens.front());
        co_return;
    }

    // The still is made meanwhile; an apply that ends early stops it and waits for it.
    std::stop_source stillStop;
    // The still has its own stop source because the error path must end it on failures that are
    // not stops, such as a missing first frame; the callback passes an outer stop on to it.
    std::stop_callback forwardStop(stop, [&stillStop] { stillStop.request_stop(); });
    QCoro::Task<std::filesystem::path> stillRequest = stills_.image(file, stillStop.get_token());
    bool stillAwaited = false;

    std::vector<Prepared> prepared;
    bool committed = false;
    // A co_await may not appear inside a catch handler, so the failure is kept here and the
    // clean-up, which awaits the still, runs after the try.
    std::exception_ptr failure;
    try {
        for (const auto& screen : screens) {
            platform::checkCancellation(stop);
            // Shared because the session table, the prepared list and the fade each hold it.
            auto session = std::make_shared<Session>();
            session->wallpaperID = wallpaperID;
            session->window = services_.windows.create(screen);
            // The player starts off the main thread: the window keeps answering meanwhile.
            session->player = co_await services_.players.create(file, *session->window, stop);
            platform::checkCancellation(stop);
            session->player->setMuted(true);
            session->window->setFrame(screen.frame);
            session->window->show();
            // Recorded in prepared before it plays, so the error path ends every window shown so
            // far.
            prepared.push_back(Prepared{screen, screenID(screen), session});
            session->player->play(1.0F);
        }

        co_await awaitFirstFrames(prepared, stop);

        // Set before the await because that await consumes the task even when it throws, so the
        // error path must not await it again.
        stillAwaited = true;
        const std::filesystem::path still = co_await std::move(stillRequest);

        // Decoding and scaling the still for each screen runs on a worker; the commit
        // then only hands the pixels to the display.
        std::vector<platform::DisplayScreen> targets;
        // Targets keep the order of prepared, so pictures[index] belongs to prepared[index] as
        // commit reads them.
        for (const auto& entry : prepared) targets.push_back(entry.screen);
        const std::vector<platform::PreparedPicture> pictures =
            co_await tasks::runBlocking(stop, [still, targets = std::move(targets)](std::stop_token) {
                std::vector<platform::PreparedPicture> pictures;
                for (const auto& screen : targets)
                    pictures.push_back(platform::preparePicture(still, screen, pictureOptions()));
                return pictures;
            });

        // The last point where a stop or a newer request cancels this apply; after it the commit
        // runs.
        platform::checkCancellation(stop);
        if (!isCurrent()) throw platform::Cancelled();  // a newer request superseded this one

        commit(prepared, still, pictures, wallpaperID);
        committed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    // Sessions that never reached the table are ended; the table's former sessions stay as they
    // are, so the current wallpaper keeps playing.
    if (!committed)
        for (auto& entry : prepared) end(*entry.session);
    if (!stillAwaited) {
        // The still is stopped and waited for, and its own error dropped, so the failure rethrown
        // is the one that ended the apply.
        stillStop.request_stop();
        try {
            co_await std::move(stillRequest);
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> DesktopEngine::awaitFirstFrames(const std::vector<Prepared>& prepared, std::stop_token stop) {
    // No screens means no frames to wait for.
    if (prepared.empty()) co_return;
    // With an 8-second deadline and a 4-millisecond poll, about 2000 polls run before a video that
    // never shows a frame fails.
    const double deadline = services_.clock.monotonic() + firstFrameDeadline;
    while (true) {
        platform::checkCancellation(stop);
        bool allReady = true;
        for (const auto& entry : prepared) {
            // Every player is looked at on every poll.
            if (entry.session->player->hasFailed()) throw MediaFailure::invalid(frameFailureText);
            allReady = entry.session->player->isReadyForDisplay() && allReady;
        }
        // Readiness is judged before the deadline, so players that all become ready on the last
        // poll still pass; a single failed player throws at once.
        if (allReady) co_return;
        if (services_.clock.monotonic() >= deadline) throw MediaFailure::invalid(frameFailureText);
        co_await tasks::sleep(services_.scheduler, firstFramePoll, stop);
    }
}

void DesktopEngine::commit(const std::vector<Prepared>& prepared, const std::filesystem::path& still,
                           const std::vector<platform::PreparedPicture>& pictures, const std::string& wallpaperID) {
    const ActiveSpan span = Diagnostics::begin(PerformanceSpan::desktopCommit, wallpaperID);

    // The still becomes the desktop picture of every screen, or of none.
    struct Former {
        platform::DisplayScreen screen;
        std::filesystem::path file;
        platform::DesktopPictureOptions options;
    };
    std::vector<Former> changed;
    for (std::size_t index = 0; index < prepared.size(); ++index) {
        const Prepared& entry = prepared[index];
        // The former file and options are read before the change so they can be restored.
        const auto current = services_.desktopPicture.imageFile(entry.screen);
        const auto currentOptions = services_.desktopPicture.options(entry.screen);
        // A screen that already shows the still is neither written nor recorded for restoring.
        if (current == still) continue;
        try {
            services_.desktopPicture.setPreparedImage(pictures[index], entry.screen);
        } catch (...) {
            // Only screens changed so far are put back, each to its former file and options; an
            // error while restoring is dropped so the original one is rethrown.
            for (const auto& former : changed) {
                try {
                    services_.desktopPicture.setImage(former.file, former.screen, former.options);
                } catch (...) {
                }
            }
            span.end(false, std::nullopt);
            throw;
        }
        // Only a screen whose former file was known is recorded for restoring.
        if (current) changed.push_back(Former{entry.screen, *current, currentOptions});
    }
    if (!prepared.empty()) noteReadbackStaleness(still, prepared.front().screen);

    std::vector<std::shared_ptr<Session>> replaced;
    // The former sessions are gathered before insert_or_assign overwrites their entries; a display
    // with no former session adds nothing.
    for (const auto& entry : prepared)
        if (const auto found = sessions_.find(entry.displayKey); found != sessions_.end())
            replaced.push_back(found->second);
    std::vector<std::shared_ptr<Session>> shown;
    for (const auto& entry : prepared) {
        sessions_.insert_or_assign(entry.displayKey, entry.session);
        shown.push_back(entry.session);
    }
    // The span ends once pictures and table agree, before the fade starts.
    span.end(true, std::nullopt);

    fadeIn(std::move(shown), std::move(replaced));
    // The new sessions were started muted at rate 1; refreshPlayback gives them the settings'
    // volume, muting and rate, or pauses them.
    refreshPlayback();
}

void DesktopEngine::fadeIn(std::vector<std::shared_ptr<Session>> shown,
                           std::vector<std::shared_ptr<Session>> replaced) {
    // The table owns the new sessions (a stop during the fade ends them at once); the
    // replaced ones live until the fade has finished.
    std::vector<std::weak_ptr<Session>> fading;
    for (const auto& session : shown) {
        // Raised so the new window lies above the one it replaces while its alpha rises.
        session->window->raise();
        fading.push_back(session);
    }
    // Each lambda holds its own copy of the weak pointers.
    auto setAlpha = [fading](double alpha) {
        for (const auto& weak : fading)
            if (const auto session = weak.lock()) session->window->setAlpha(alpha);
    };
    auto* fade = new QVariantAnimation(fades_.get());
    fade->setDuration(static_cast<int>(fadeDuration.count()));
    fade->setEasingCurve(fadeCurve());
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QObject::connect(fade, &QVariantAnimation::valueChanged,
                     [setAlpha](const QVariant& value) { setAlpha(value.toDouble()); });
    // Setting 1.0 at the end makes the windows fully opaque whatever value the last valueChanged
    // carried; only then are the replaced sessions ended, so their video stays under the new one
    // for the whole fade.
    QObject::connect(fade, &QVariantAnimation::finished, [setAlpha, replaced]() mutable {
        setAlpha(1.0);
        for (const auto& session : replaced) end(*session);
        replaced.clear();  // released now, not when the animation is deleted
    });
    // The animation is parented to fades_ and deletes itself once stopped.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void DesktopEngine::noteReadbackStaleness(const std::filesystem::path& wrote,
                                          const platform::DisplayScreen& screen) const {
    // A readback that lags only produces a notice; nothing is retried or changed.
    if (DesktopImageReadback::reflectsWrite(wrote, services_.desktopPicture.imageFile(screen))) return;
    Diagnostics::desktop().notice("desktopImageURL did not yet reflect the write; using the app's own record");
}

void DesktopEngine::stop(const std::string& displayKey) {
    const auto found = sessions_.find(displayKey);
    if (found == sessions_.end()) return;
    // The session is copied out before the entry is erased, so it still exists while it is ended.
    // An unknown key does nothing.
    const std::shared_ptr<Session> session = found->second;
    sessions_.erase(found);
    end(*session);
}

void DesktopEngine::stopAll() {
    std::vector<std::string> keys;
    // Keys are gathered first because stop erases entries from sessions_, which would break the
    // iteration.
    for (const auto& [key, session] : sessions_) keys.push_back(key);
    for (const auto& key : keys) stop(key);
}

void DesktopEngine::end(Session& session) {
    // The session's objects stay alive; ending only pauses the player, stops its looping and
    // closes the window.
    session.player->pause();
    session.player->setLooping(false);
    session.window->close();
}

}  // namespace vividra
