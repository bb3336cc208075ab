// The automation of the application model: the timer that follows the automation mode
// of the persistent state, one step per firing for a running playlist or a day/night or
// appearance schedule, and switching the schedules and choosing their wallpapers.
#include "Skyloom/Model/AppModel.hpp"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "WallpaperCore/Policies/PollingPolicy.hpp"
#include "WallpaperCore/Policies/ScheduleResolver.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// The minute of the local day (hour * 60 + minute) at `seconds` since 1970.
std::int64_t localMinuteOfDay(double seconds) {
    const auto time = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return 0;
    return static_cast<std::int64_t>(local.tm_hour) * 60 + local.tm_min;
}

}  // namespace

void AppModel::rearmAutomationTimer() {
    // A render of the views must put nothing on the desktop: while it runs, a saved
    // playlist or schedule stays as it is saved and no timer is armed.
    const std::optional<double> wanted =
        rendersViews() ? std::nullopt : PollingPolicy::automationInterval(state_.automation);
    if (!wanted && !automationInterval_) return;
    // The running timer keeps its phase while the mode's interval stays the same.
    if (wanted == automationInterval_ && automationTimer_) return;
    automationInterval_ = wanted;
    if (automationTimer_) {
        automationTimer_->cancel();
        automationTimer_.reset();
    }
    if (wanted) {
        automationTimer_ = std::make_shared<RepeatingTimer>();
        scheduleAutomationFiring(automationTimer_, *wanted);
    }
}

void AppModel::scheduleAutomationFiring(const std::shared_ptr<RepeatingTimer>& timer, double interval) {
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval));
    timer->next = scheduler_.schedule(delay, [model = QPointer<AppModel>(this), weakTimer = std::weak_ptr(timer),
                                              interval] {
        const auto firing = weakTimer.lock();
        if (!model || !firing || firing->cancelled) return;
        model->scheduleAutomationFiring(firing, interval);
        model->tick(false);
    });
}

void AppModel::tick(bool force) {
    if (state_.automation == AutomationMode::playlist) {
        if (!nextPlaylistDate_) {
            // After a launch or a stop the active playlist starts from its first wallpaper.
            const WallpaperPlaylist* entry = activePlaylistEntry();
            if (!entry) return;
            const WallpaperPlaylist playlist = *entry;
            // A playlist that cannot start stops here, so its alert is shown once and
            // not again at every firing.
            if (!beginPlaylist(playlist)) stopAutomation();
            return;
        }
        if (clock_.now() < *nextPlaylistDate_) return;
        // The advance waits for the running apply to end.
        if (applyingID_) return;
        nextWallpaper();
        return;
    }

    const std::int64_t minute = localMinuteOfDay(clock_.now());
    const bool dark = state_.automation == AutomationMode::appearance && appearance_->isDark();
    const std::optional<std::string> target = ScheduleResolver::target(state_.settings, state_.automation, minute, dark);
    if (!target) return;
    if (!force && lastScheduledID_ == target) return;
    const std::optional<Wallpaper> scheduled = wallpaper(*target);
    if (!scheduled) return;
    lastScheduledID_ = target;
    apply(*scheduled, "all", false);
}

void AppModel::enableSchedule(AutomationMode mode, bool enabled) {
    if (!enabled) {
        // Switching off another schedule leaves the running automation alone.
        if (state_.automation == mode) stopAutomation();
        return;
    }
    const AppSettings& settings = state_.settings;
    const bool bothSet = mode == AutomationMode::dayNight ? settings.dayID && settings.nightID
                                                          : settings.lightID && settings.darkID;
    if (!bothSet) {
        setMessage(UserMessage::make("Choose both wallpapers",
                                     "Select a wallpaper for each slot before enabling automatic switching."));
        return;
    }
    PersistentState next = state_;
    next.activePlaylist.reset();
    setState(std::move(next));
    next = state_;
    next.automation = mode;
    setState(std::move(next));
    lastScheduledID_.reset();
    tick(true);
}

void AppModel::pickSchedule(const std::string& slot) {
    std::string lowered = slot;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    WallpaperPickerRequest request;
    request.id = uuid::random();
    request.title = "Choose " + lowered + " wallpaper";
    request.multiple = false;
    request.commit = [weakModel = QPointer<AppModel>(this), slot](const std::set<std::string>& chosen) {
        // Closing the picker destroys this function: nothing of it is read after that.
        AppModel* const model = weakModel.data();
        if (chosen.empty() || model == nullptr) return;
        const std::string id = *chosen.begin();
        PersistentState next = model->state();
        if (slot == "Day") {
            next.settings.dayID = id;
        } else if (slot == "Night") {
            next.settings.nightID = id;
        } else if (slot == "Light") {
            next.settings.lightID = id;
        } else {
            next.settings.darkID = id;
        }
        model->setState(std::move(next));
        model->setPicker(std::nullopt);
        // A running schedule shows the new wallpaper at once.
        model->tick(true);
    };
    setPicker(std::move(request));
}

void AppModel::stopDiagnosticTimers() {
    // The interval stays, so that the next re-arm creates a new timer.
    if (automationTimer_) {
        automationTimer_->cancel();
        automationTimer_.reset();
    }
    engine_->stopPlaybackTimer();
}

}  // namespace vividra
