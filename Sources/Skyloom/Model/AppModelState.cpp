// The application model's shared mechanisms: the save step that follows every change of
// the persistent state, the one alert, the toast and the usage counters.
#include "Skyloom/Model/AppModel.hpp"

#include <QPointer>

#include <algorithm>

#include "WallpaperCore/Diagnostics/Telemetry.hpp"

namespace vividra {

std::string AppModel::importsFingerprint(const std::vector<Wallpaper>& imports) {
    return std::to_string(imports.size()) + "-" + (imports.empty() ? "" : std::to_string(imports.front().key));
}

void AppModel::stateChanged() {
    // The full derivation only when the imports changed; otherwise the lists that
    // depend on the rest of the state, each only when a field it reads changed.
    if (importsFingerprint(state_.imports) == importsIdentity_) {
        if (libraryItemsStale_) updateLibraryItems();
        if (homeRailsStale_) rebuildHomeRails();
    } else {
        catalogChanged();
    }
    try {
        saveState();
    } catch (const std::exception& error) {
        setMessage(UserMessage::make("Could not save changes", error.what()));
    }
    engine_->setSettings(state_.settings);
    engine_->refreshPlayback();
    rearmAutomationTimer();
    if (supportsNativeDesktop()) {
        try {
            nativeDesktop_->sync(state_.settings, manuallyPaused_);
        } catch (const std::exception& error) {
            fail("Could not save desktop playback settings", error);
        }
    }
    if (menuChanged_) menuChanged_();
}

void AppModel::saveState() {
    repository_.save(state_, unsaved_);
    unsaved_ = {};
}

void AppModel::fail(std::string title, const std::exception& error) {
    setMessage(UserMessage::make(std::move(title), error.what()));
}

void AppModel::notify(std::string text) {
    if (toastTask_) toastTask_->cancel();
    setToast(std::move(text));
    // A newer toast cancels this clearing before it runs, so an older clearing never
    // removes a newer toast.
    toastTask_ = scheduler_.schedule(toastDuration, [model = QPointer<AppModel>(this)] {
        if (model) model->setToast(std::nullopt);
    });
}

void AppModel::count(std::string_view event) {
    if (!collects(state_.settings.telemetryConsent)) return;
    if (!Telemetry::countableEvents().contains(event)) return;
    PersistentState next = state_;
    const std::string name(event);
    const auto current = next.telemetryCounters.contains(name) ? next.telemetryCounters.at(name) : 0;
    next.telemetryCounters[name] = std::min(current + 1, Telemetry::maximumCounterValue);
    setState(std::move(next));
}

}  // namespace vividra
