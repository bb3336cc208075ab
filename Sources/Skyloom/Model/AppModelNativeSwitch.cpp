// Switching the system wallpaper path on and off, and its first setup.
#include <QPointer>

#include <exception>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

namespace vividra {

namespace {

// Titles of the failure alerts: the first for switching the path on, the second for the setup that
// openNativeDesktopSetup starts.
constexpr const char* enableFailureTitle = "Could not enable independent playback";
constexpr const char* setupFailureTitle = "Could not prepare native desktop";
constexpr const char* setupTitle = "Keep your desktop animated";
constexpr const char* setupDetail =
    "Set Wallpaper normally selects the native desktop automatically. For manual recovery, choose Vividra "
    "Desktop under Vividra \u2014 Video Wallpapers in macOS Wallpaper settings. Desktop animation continues after "
    "quitting Vividra. Native playback is silent; playlists and schedules advance while the app is running.";

// Reports `failure` under `title` unless it is a cancellation.
void report(AppModel& model, const char* title, const std::exception_ptr& failure) {
    // Rethrowing is how the stored exception's type is tested; a cancellation ends here with no
    // alert.
    try {
        std::rethrow_exception(failure);
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& error) {
        model.fail(title, error);
    }
}

}  // namespace

void AppModel::setNativeDesktop(bool on) {
    // The running operation is cancelled before the setting is saved, and the generation read
    // after that is the one the switch compares against.
    cancelOperation();
    PersistentState next = state_;
    next.settings.nativeDesktopEnabled = on;
    setState(std::move(next));
    // Kept nowhere: only a newer operation's generation stops it.
    switchNativeDesktop(on, restorationGeneration_);
}

// Restores the saved assignments first; when switching on, registers the extension and then asks
// the system to serve the video displays. The generation is checked again after every await that a
// newer operation could overtake.
QCoro::Task<void> AppModel::switchNativeDesktop(bool on, std::int64_t generation) {
    const QPointer<AppModel> model(this);
    co_await restoreAssignments();
    if (!model) co_return;
    // Switching off needs only the restore. Switching on stops here when the path is unsupported,
    // or when a newer operation changed restorationGeneration_ during the restore.
    if (!on || !supportsNativeDesktop() || restorationGeneration_ != generation) co_return;

    // The displays whose saved wallpaper is a video, in the system's order.
    ScreenList videos;
    for (const auto& screen : engine_->screens()) {
        const auto assigned = state_.assignments.find(DesktopEngine::screenID(screen));
        if (assigned == state_.assignments.end()) continue;
        const std::optional<Wallpaper> saved = wallpaper(assigned->second);
        // A positive durationSeconds marks a video. An image, with 0, or an id the catalogue no
        // longer knows, is left out.
        if (saved && saved->durationSeconds > 0) videos.push_back(screen);
    }
    if (videos.empty()) co_return;

    // A local shared pointer keeps the service alive across the awaits, whatever happens to the
    // model.
    const std::shared_ptr<NativeDesktopService> native = nativeDesktop_;
    std::exception_ptr failure;
    try {
        LockScreenService service(native->documents());
        co_await service.registerExtension();
    } catch (...) {
        // The failure is stored and reported only after the model is known to exist, since report
        // calls into it.
        failure = std::current_exception();
    }
    if (!model) co_return;
    if (failure) {
        report(*this, enableFailureTitle, failure);
        co_return;
    }
    if (restorationGeneration_ != generation) co_return;

    // The delivery manifest's advisory, when there is a manifest, goes with the selection.
    std::optional<NativeDesktopAdvisory> advisory;
    if (deliveryManifest_) advisory = deliveryManifest_->nativeDesktop;
    try {
        co_await native->select(NativeWallpaperSelection::Surface::desktop,
                                std::string(NativeDesktopConfiguration::choiceID), std::move(videos),
                                std::move(advisory));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    if (failure) {
        report(*this, enableFailureTitle, failure);
        co_return;
    }
    // Reads back the displays the system now serves and, since the setting is on, stops the own
    // playback on them.
    refreshNativeStatus();
}

// The guide shows at once; the registration runs on its own and opens the system wallpaper
// settings only when it succeeds.
void AppModel::openNativeDesktopSetup() {
    setMessage(UserMessage::make(setupTitle, setupDetail));
    registerForSetup();
}

// Unlike the switch, this has no generation check: a newer operation does not stop it.
QCoro::Task<void> AppModel::registerForSetup() {
    const QPointer<AppModel> model(this);
    std::exception_ptr failure;
    try {
        LockScreenService service(nativeDesktop_->documents());
        co_await service.registerExtension();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    if (failure) {
        report(*this, setupFailureTitle, failure);
        co_return;
    }
    openWallpaperSettings();
}

}  // namespace vividra
