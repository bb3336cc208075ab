#pragma once
// The connected screens as the desktop engine sees them: each with its full frame and
// the identity its display key is made from (a UUID derived from the monitor's EDID,
// else the output's number). X11Screens reads them from RandR; FakeScreens is set by tests.

#include <QMetaObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vividra::platform {

struct DisplayScreen {
    std::string name;                 // the output's name ("HDMI-1"); for people, not a key
    std::uint32_t number = 0;         // the output's number; 0 when the screen reports none
    std::optional<std::string> uuid;  // 36 upper-case characters, from the monitor's EDID
    QRect frame;                      // the full frame, in X pixels of the root window

    bool operator==(const DisplayScreen&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // The connected screens, the primary one first.
    virtual std::vector<DisplayScreen> screens() const = 0;
    // `changed` runs on the main thread after screens were added or removed or changed
    // their geometry. One callback; a new one replaces the former.
    virtual void onChanged(std::function<void()> changed) = 0;
};

// The key under which the application records a screen: its display UUID, else
// "display-" and its number ("display-0" for a screen that reports none). The extension
// keys displays through the same rule (DisplayIdentity).
std::string displayKey(const DisplayScreen& screen);

// The display UUID of a monitor from its EDID (DisplayIdentity::uuid).
std::optional<std::string> displayUuid(std::string_view edid);

// RandR outputs that drive a CRTC, with their EDID; the whole root window as screen
// number 0 when the server has no RandR outputs. Changes come from Qt's screen signals.
class X11Screens final : public Screens {
public:
    X11Screens();
    ~X11Screens() override;
    std::vector<DisplayScreen> screens() const override;
    void onChanged(std::function<void()> changed) override;

private:
    std::function<void()> changed_;
    std::vector<QMetaObject::Connection> connections_;
};

class FakeScreens final : public Screens {
public:
    explicit FakeScreens(std::vector<DisplayScreen> screens = {}) : screens_(std::move(screens)) {}
    std::vector<DisplayScreen> screens() const override { return screens_; }
    void onChanged(std::function<void()> changed) override { changed_ = std::move(changed); }

    // Replaces the screens and announces the change, as a reconfiguration does.
    void set(std::vector<DisplayScreen> screens) {
        screens_ = std::move(screens);
        if (changed_) changed_();
    }

private:
    std::vector<DisplayScreen> screens_;
    std::function<void()> changed_;
};

}  // namespace vividra::platform
