#pragma once
// The desktop's appearance: light or dark, with or without high contrast. LinuxAppearance
// follows the desktop portal's "color-scheme" and "contrast" settings
// (org.freedesktop.appearance) over D-Bus and falls back to the lightness of the
// application palette while no portal has answered; FakeAppearance is set by tests. An
// override (tests, the offscreen rendering of the views) replaces what the desktop says.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vividra::platform {

struct Look {
    bool dark = false;
    bool highContrast = false;
    bool operator==(const Look&) const = default;
};

class PortalSetting;

class Appearance {
public:
    virtual ~Appearance() = default;

    // Main thread. The look the views show: the override, else the desktop's.
    Look look() const { return override_.value_or(desktopLook()); }
    bool isDark() const { return look().dark; }
    bool isHighContrast() const { return look().highContrast; }

    // Replaces the desktop's look until reset with none; observers hear a change of `look`.
    void setOverride(std::optional<Look> look);
    const std::optional<Look>& lookOverride() const { return override_; }

    // `changed` runs on the main thread after `look` changed (the desktop's or the
    // override). Returns an id for `removeObserver`.
    int observe(std::function<void()> changed);
    void removeObserver(int id);

protected:
    // What the desktop prefers.
    virtual Look desktopLook() const = 0;
    // Subclasses call this after the desktop's look may have changed.
    void desktopChanged(Look before);

private:
    void notify();

    std::optional<Look> override_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 0;
};

// Reads the settings once at creation (without waiting for the answer) and follows their
// SettingChanged signal from then on. "color-scheme": 1 prefers dark, 2 prefers light, 0
// states no preference (the palette decides). "contrast": 1 asks for high contrast (a
// portal without the key means normal contrast). A missing bus or portal is logged once
// and leaves the palette deciding; nothing fails.
class LinuxAppearance final : public Appearance {
public:
    // The session bus by address; empty means the process's session bus.
    explicit LinuxAppearance(const QString& sessionBus = {});
    ~LinuxAppearance() override;

protected:
    Look desktopLook() const override;

private:
    std::unique_ptr<PortalSetting> scheme_;
    std::unique_ptr<PortalSetting> contrast_;
};

class FakeAppearance final : public Appearance {
public:
    // Sets the desktop's look and tells the observers.
    void set(Look look) {
        const Look before = desktopLook();
        dark = look.dark;
        highContrast = look.highContrast;
        desktopChanged(before);
    }
    // Read on each question; setting them directly tells nobody.
    bool dark = false;
    bool highContrast = false;

protected:
    Look desktopLook() const override { return {dark, highContrast}; }
};

}  // namespace vividra::platform
