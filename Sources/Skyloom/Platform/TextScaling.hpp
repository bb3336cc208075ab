#pragma once
// The desktop's text-scaling factor (1.0 is the normal size). LinuxTextScaling reads
// GNOME's "text-scaling-factor" through the desktop portal's settings
// (org.gnome.desktop.interface), which portals on other desktops may not offer: then
// there is no factor. FakeTextScaling is set by tests.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vividra::platform {

class PortalSetting;

class TextScaling {
public:
    virtual ~TextScaling() = default;
    // Main thread. The factor, when the desktop states one.
    virtual std::optional<double> factor() const = 0;
    // `changed` runs on the main thread after the factor may have changed. Returns an id
    // for `removeObserver`.
    int observe(std::function<void()> changed);
    void removeObserver(int id);

protected:
    void notify();

private:
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 0;
};

class LinuxTextScaling final : public TextScaling {
public:
    // The session bus by address; empty means the process's session bus.
    explicit LinuxTextScaling(const QString& sessionBus = {});
    ~LinuxTextScaling() override;
    std::optional<double> factor() const override;

private:
    std::unique_ptr<PortalSetting> setting_;
};

class FakeTextScaling final : public TextScaling {
public:
    std::optional<double> factor() const override { return factor_; }
    void set(std::optional<double> factor) {
        factor_ = factor;
        notify();
    }

private:
    std::optional<double> factor_;
};

}  // namespace vividra::platform
