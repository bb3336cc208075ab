// The automation timer of the application model: it follows the automation mode of the
// persistent state and runs one automation step per firing.
#include "Skyloom/Model/AppModel.hpp"

#include <QPointer>

#include <chrono>

#include "WallpaperCore/Policies/PollingPolicy.hpp"

namespace vividra {

void AppModel::rearmAutomationTimer() {
    const std::optional<double> wanted = PollingPolicy::automationInterval(state_.automation);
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
    // The playlist and schedule steps join here with the operations they call.
    (void)force;
}

}  // namespace vividra
