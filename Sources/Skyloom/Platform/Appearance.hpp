#pragma once
// The desktop's light or dark appearance. LinuxAppearance follows the desktop portal's
// "color-scheme" setting (org.freedesktop.appearance) over D-Bus and falls back to the
// lightness of the application palette while no portal has answered; FakeAppearance is
// set by tests.

#include <QString>

#include <memory>

namespace vividra::platform {

class AppearanceReceiver;

class Appearance {
public:
    virtual ~Appearance() = default;
    // Main thread. Whether the desktop currently prefers the dark appearance.
    virtual bool isDark() const = 0;
};

// Reads the setting once at creation (without waiting for the answer) and follows its
// SettingChanged signal from then on. The portal's values: 1 prefers dark, 2 prefers
// light, 0 states no preference (the palette decides). A missing bus or portal is logged
// once and leaves the palette deciding; nothing fails.
class LinuxAppearance final : public Appearance {
public:
    // The session bus by address; empty means the process's session bus.
    explicit LinuxAppearance(const QString& sessionBus = {});
    ~LinuxAppearance() override;

    bool isDark() const override;

private:
    std::unique_ptr<AppearanceReceiver> receiver_;
};

class FakeAppearance final : public Appearance {
public:
    bool isDark() const override { return dark; }
    bool dark = false;
};

}  // namespace vividra::platform
