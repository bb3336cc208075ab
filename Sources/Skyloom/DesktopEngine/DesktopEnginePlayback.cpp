// The engine's rules over time: creation with its observers, pausing by rule, the
// re-check timer, batteries, full-screen windows, display changes and diagnostics.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <unistd.h>

#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/DesktopEngine/LinuxDesktopServices.hpp"
#include "WallpaperCore/Policies/PollingPolicy.hpp"

namespace vividra {

// Bundles the platform members with the shared main-thread scheduler and system clock into the
// engine's Services; it is called on the object that the delegating constructor later stores in
// linux_.
DesktopEngine::Services LinuxDesktopServices::services() {
    return DesktopEngine::Services{screens, desktopPicture, windows, players, events, powerSources, windowList,
                    tasks::MainThreadScheduler::shared(), platform::SystemClock::shared()};
}

DesktopEngine::DesktopEngine(std::filesystem::path stillDirectory)
    : DesktopEngine(std::move(stillDirectory), std::make_unique<LinuxDesktopServices>()) {}

// owned->services() runs while `owned` still holds the object, and linux_ takes it only after
// delegation. Moving the unique_ptr leaves the object at the same address, so whatever services()
// handed the engine stays valid for the engine's life.
DesktopEngine::DesktopEngine(std::filesystem::path stillDirectory, std::unique_ptr<LinuxDesktopServices> owned)
    : DesktopEngine(std::move(stillDirectory), owned->services()) {
    linux_ = std::move(owned);
}

DesktopEngine::DesktopEngine(std::filesystem::path stillDirectory, Services services)
    : services_(services), stills_(std::move(stillDirectory)), alive_(std::make_shared<DesktopEngine*>(this)) {
    installObservers();
    rearmPlaybackTimer();
}

// The steps run in order. Clearing the handlers stops new events from arriving, cancelling the
// timer drops the pending tick, and resetting alive_ makes any callback already queued fail its
// lock. Only then are the sessions stopped.
DesktopEngine::~DesktopEngine() {
    services_.events.install({});
    services_.screens.onChanged({});
    if (timer_) timer_->cancel();
    alive_.reset();
    stopAll();
}

void DesktopEngine::installObservers() {
    // Each observer reaches the engine weakly: once it is gone, nothing happens.
    auto with = [weak = std::weak_ptr<DesktopEngine*>(alive_)](auto action) {
        return [weak, action] {
            if (const auto engine = weak.lock()) action(**engine);
        };
    };
    services_.events.install(platform::SystemEvents::Handlers{
        .willSleep = with([](DesktopEngine& e) {
            // Each flag is set before refreshPlayback so that policy_.shouldPause sees the new
            // state in the same pass.
            e.policy_.asleep = true;
            e.refreshPlayback();
        }),
        .didWake = with([](DesktopEngine& e) {
            e.policy_.asleep = false;
            e.refreshPlayback();
        }),
        .screenLocked = with([](DesktopEngine& e) {
            e.policy_.locked = true;
            e.refreshPlayback();
        }),
        .screenUnlocked = with([](DesktopEngine& e) {
            e.policy_.locked = false;
            e.refreshPlayback();
        }),
        .powerStateChanged = with([](DesktopEngine& e) { e.refreshPlayback(); }),
    });
    services_.screens.onChanged(with([](DesktopEngine& e) {
        // Reconciling first stops sessions of disconnected screens and refreshes playback, so the
        // listener runs against the sessions as they are after the change.
        e.reconcileDisplays();
        if (e.onDisplaysChanged_) e.onDisplaysChanged_();
    }));
}

void DesktopEngine::setSettings(AppSettings settings) {
    // The old and new settings are compared before the assignment. The timer is re-armed only when
    // the timing changed, so unrelated edits such as volume do not restart a running interval.
    const bool retime = PollingPolicy::playbackTimingChanged(settings_, settings);
    settings_ = std::move(settings);
    if (retime) rearmPlaybackTimer();
}

void DesktopEngine::stopPlaybackTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
    timerInterval_.reset();
}

void DesktopEngine::rearmPlaybackTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
    // The interval is in seconds as a double. For example, 2.5 becomes 2,500,000,000 ns below.
    // With no interval the timer stays off.
    timerInterval_ = PollingPolicy::playbackInterval(settings_);
    if (!timerInterval_) return;
    scheduleTick(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*timerInterval_)));
}

void DesktopEngine::scheduleTick(std::chrono::nanoseconds interval) {
    // Each tick schedules the next one before refreshing, so ticks repeat at a fixed interval.
    // timer_ always holds the pending tick, which is the one a cancel reaches.
    timer_ = services_.scheduler.schedule(interval, [weak = std::weak_ptr<DesktopEngine*>(alive_), interval] {
        const auto engine = weak.lock();
        if (!engine) return;
        (*engine)->scheduleTick(interval);
        (*engine)->refreshPlayback();
    });
}

void DesktopEngine::refreshPlayback() {
    // With no sessions, the pass is skipped and low power, battery and full-screen state are not
    // re-read.
    if (sessions_.empty()) return;
    policy_.lowPower = services_.events.lowPowerMode();
    policy_.batteryPercent = batteryPercent(services_.powerSources);
    // The window list is queried only when pausing for full screen is on; otherwise no display
    // counts as full screen.
    const std::set<std::string> fullscreen = settings_.pauseFullscreen
                                                 ? fullscreenDisplays(services_.windowList, services_.screens.screens())
                                                 : std::set<std::string>{};
    for (const auto& [key, session] : sessions_) {
        DesktopPlayer& player = *session->player;
        player.setVolume(settings_.volume);
        // Volume is applied on every pass, and the player is muted exactly when the volume is 0.0.
        player.setMuted(settings_.volume == 0.0F);
        if (policy_.shouldPause(settings_, fullscreen.contains(key))) player.pause();
        else player.play(settings_.speed);
    }
}

void DesktopEngine::reconcileDisplays() {
    std::map<std::string, platform::DisplayScreen> connected;
    for (auto& screen : services_.screens.screens()) connected.emplace(screenID(screen), screen);
    // Keys of vanished displays are collected first and stopped after the loop, so stopping never
    // runs during the iteration over sessions_.
    std::vector<std::string> gone;
    for (const auto& [key, session] : sessions_) {
        if (const auto found = connected.find(key); found != connected.end())
            session->window->setFrame(found->second.frame);
        else
            gone.push_back(key);
    }
    for (const auto& key : gone) stop(key);
    refreshPlayback();
}

std::vector<Json> DesktopEngine::diagnostics() const {
    std::vector<Json> records;
    for (const auto& [key, session] : sessions_) {
        const QRect frame = session->window->frame();
        records.push_back(Json{
            {"display", key},
            {"wallpaper", session->wallpaperID},
            {"ignoresMouse", session->window->ignoresMouse()},
            {"canBecomeKey", session->window->canBecomeKey()},
            {"level", platform::DesktopWindow::level},
            {"rate", session->player->rate()},
            {"frame", fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", frame.x(), frame.y(), frame.width(), frame.height())},
            {"looperStatus", static_cast<std::int64_t>(session->player->loopStatus())},
            {"readyForDisplay", session->player->isReadyForDisplay()},
            {"alpha", session->window->alpha()},
        });
    }
    return records;
}

// Returns the first source on battery power that reports a percentage. It returns none when the
// list is unavailable or no source is on battery with a percentage, as when every source is in
// another power state.
std::optional<std::int64_t> DesktopEngine::batteryPercent(const platform::PowerSources& sources) {
    const auto list = sources.sources();
    if (!list) return std::nullopt;
    for (const auto& source : *list) {
        if (source.state != platform::batteryPowerState) continue;
        if (const auto percent = source.percent()) return percent;
    }
    return std::nullopt;
}

std::set<std::string> DesktopEngine::fullscreenDisplays(const platform::WindowList& windows,
                                                        const std::vector<platform::DisplayScreen>& screens) {
    const auto list = windows.windows();
    if (!list) return {};
    const auto self = static_cast<std::int32_t>(::getpid());
    std::set<std::string> result;
    for (const auto& window : *list) {
        if (window.layer != 0) continue;
        // The engine's own windows are skipped, because reconcileDisplays gives them the full
        // frame of their screen.
        if (window.ownerPid && *window.ownerPid == self) continue;
        if (!window.bounds) continue;
        const QRect& bounds = *window.bounds;  // X11 coordinates: top-left origin, like the screens'
        for (const auto& screen : screens) {
            const QRect& frame = screen.frame;
            // A 3-pixel tolerance on each edge value. For example, a window at (1, 0, 1919, 1080)
            // on a screen at (0, 0, 1920, 1080) differs by 1, 0, 1, 0 and counts. Screens with
            // identical frames would all be marked.
            if (std::abs(bounds.x() - frame.x()) < 3 && std::abs(bounds.y() - frame.y()) < 3 &&
                std::abs(bounds.width() - frame.width()) < 3 && std::abs(bounds.height() - frame.height()) < 3)
                result.insert(screenID(screen));
        }
    }
    return result;
}

}  // namespace vividra
