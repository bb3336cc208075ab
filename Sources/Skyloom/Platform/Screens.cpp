// Screens from RandR: outputs with a CRTC, their EDID and the primary output first.
#include "Skyloom/Platform/Screens.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "Platform/X11/Outputs.hpp"
#include "Skyloom/Platform/X11.hpp"
#include "WallpaperCore/SystemWallpaper/DisplayIdentity.hpp"

namespace vividra::platform {

std::optional<std::string> displayUuid(std::string_view edid) {
    return DisplayIdentity::uuid(edid);
}

std::string displayKey(const DisplayScreen& screen) {
    return DisplayIdentity::key(screen.number, screen.uuid);
}

// Outside a QGuiApplication nothing is watched, so changed_ is only ever called through the
// signals connected here.
X11Screens::X11Screens() {
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // changed_ is read when a signal fires, not captured now, so a callback set later through
        // onChanged still takes effect.
        auto announce = [this] {
            if (changed_) changed_();
        };
        auto watch = [this, announce](QScreen* screen) {
            connections_.push_back(QObject::connect(screen, &QScreen::geometryChanged, announce));
        };
        for (QScreen* screen : QGuiApplication::screens()) watch(screen);
        // A newly added screen is watched for geometry changes before the change is announced.
        connections_.push_back(QObject::connect(application, &QGuiApplication::screenAdded, [watch, announce](QScreen* s) {
            watch(s);
            announce();
        }));
        connections_.push_back(QObject::connect(application, &QGuiApplication::screenRemoved, announce));
    }
}

X11Screens::~X11Screens() {
    // The connections have no context object, so they stay until disconnected here; otherwise
    // their lambdas would reach this object after it is gone.
    for (const auto& connection : connections_) QObject::disconnect(connection);
}

void X11Screens::onChanged(std::function<void()> changed) {
    changed_ = std::move(changed);
}

std::vector<DisplayScreen> X11Screens::screens() const {
    std::vector<DisplayScreen> result;
    // With no reachable X server the list is empty.
    x11::Connection* x = x11::sharedIfReachable();
    if (!x) return result;  // no screen to play on
    // Screens come in the order x11::outputs gives them, and each uuid is empty when no UUID comes
    // from its EDID.
    for (const auto& output : x11::outputs(*x)) {
        result.push_back(DisplayScreen{
            .name = output.name,
            .number = output.number,
            .uuid = displayUuid(output.edid),
            .frame = QRect(output.frame.x, output.frame.y, output.frame.width, output.frame.height)});
    }
    return result;
}

}  // namespace vividra::platform
