// The desktop's text-scaling factor through the desktop portal.
#include "Skyloom/Platform/TextScaling.hpp"

#include <cmath>

#include "Skyloom/Platform/PortalSetting.hpp"

namespace vividra::platform {

// Ids start at 1 and only grow, so a removed id is never handed out again.
int TextScaling::observe(std::function<void()> changed) {
    observers_.emplace(++nextObserver_, std::move(changed));
    return nextObserver_;
}

void TextScaling::removeObserver(int id) {
    observers_.erase(id);
}

void TextScaling::notify() {
    // The loop runs over a copy, so a callback may add or remove observers without breaking the
    // iteration.
    const auto observers = observers_;
    for (const auto& [id, changed] : observers) {
        // Skips an observer that an earlier callback in this same round removed. An observer added
        // during the round is not called until the next notification.
        if (observers_.contains(id)) changed();
    }
}

// Every change the portal setting reports reaches the observers through notify. The lambda
// captures this, and setting_ belongs to this object.
LinuxTextScaling::LinuxTextScaling(const QString& sessionBus)
    : setting_(std::make_unique<PortalSetting>(sessionBus, "org.gnome.desktop.interface", "text-scaling-factor",
                                               [this] { notify(); })) {}

LinuxTextScaling::~LinuxTextScaling() = default;

std::optional<double> LinuxTextScaling::factor() const {
    if (!setting_->value()) return std::nullopt;
    bool ok = false;
    const double value = setting_->value()->toDouble(&ok);
    // Rejects a value that is not a number, NaN, infinity, zero or negative. For example, 1.25
    // passes, while 0 or -1 gives no factor.
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

}  // namespace vividra::platform
