// The desktop portal's colour scheme and contrast over D-Bus, with the palette as the
// fallback, and the override and observers every appearance shares.
#include "Skyloom/Platform/Appearance.hpp"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "Skyloom/Platform/PortalSetting.hpp"

namespace vividra::platform {
namespace {

constexpr const char* appearanceNamespace = "org.freedesktop.appearance";

// The preference of a colour-scheme value: dark, light, or none (no preference or an
// unreadable value).
std::optional<bool> preference(const std::optional<QVariant>& value) {
    if (!value) return std::nullopt;
    bool ok = false;
    const uint scheme = value->toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

bool paletteIsDark() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

void Appearance::setOverride(std::optional<Look> look) {
    const Look before = this->look();
    override_ = look;
    if (this->look() != before) notify();
}

int Appearance::observe(std::function<void()> changed) {
    observers_.emplace(++nextObserver_, std::move(changed));
    return nextObserver_;
}

void Appearance::removeObserver(int id) {
    observers_.erase(id);
}

void Appearance::desktopChanged(Look before) {
    if (!override_ && desktopLook() != before) notify();
}

void Appearance::notify() {
    // An observer may remove itself or another while being told.
    const auto observers = observers_;
    for (const auto& [id, changed] : observers) {
        if (observers_.contains(id)) changed();
    }
}

LinuxAppearance::LinuxAppearance(const QString& sessionBus) {
    // Each setting keeps the look it last saw, so that an answer that changes nothing
    // tells nobody.
    auto last = std::make_shared<Look>();
    auto changed = [this, last] {
        const Look before = *last;
        *last = desktopLook();
        desktopChanged(before);
    };
    scheme_ = std::make_unique<PortalSetting>(sessionBus, appearanceNamespace, "color-scheme", changed);
    contrast_ = std::make_unique<PortalSetting>(sessionBus, appearanceNamespace, "contrast", changed);
    *last = desktopLook();
}

LinuxAppearance::~LinuxAppearance() = default;

Look LinuxAppearance::desktopLook() const {
    const bool dark = preference(scheme_ ? scheme_->value() : std::nullopt).value_or(paletteIsDark());
    bool highContrast = false;
    if (contrast_ && contrast_->value()) highContrast = contrast_->value()->toUInt() == 1;
    return {dark, highContrast};
}

}  // namespace vividra::platform
