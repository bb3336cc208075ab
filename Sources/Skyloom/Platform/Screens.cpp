// Screens from RandR: outputs with a CRTC, their EDID and the primary output first.
#include "Skyloom/Platform/Screens.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>

#include "Platform/X11/Outputs.hpp"
#include "Skyloom/Platform/X11.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::platform {

std::optional<std::string> displayUuid(std::string_view edid) {
    static constexpr std::array<unsigned char, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || !std::equal(header.begin(), header.end(), edid.begin(),
                                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
        return std::nullopt;
    return uuid::named(edid.substr(0, 128));
}

std::string displayKey(const DisplayScreen& screen) {
    if (screen.uuid) return *screen.uuid;
    return "display-" + std::to_string(screen.number);
}

X11Screens::X11Screens() {
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto announce = [this] {
            if (changed_) changed_();
        };
        auto watch = [this, announce](QScreen* screen) {
            connections_.push_back(QObject::connect(screen, &QScreen::geometryChanged, announce));
        };
        for (QScreen* screen : QGuiApplication::screens()) watch(screen);
        connections_.push_back(QObject::connect(application, &QGuiApplication::screenAdded, [watch, announce](QScreen* s) {
            watch(s);
            announce();
        }));
        connections_.push_back(QObject::connect(application, &QGuiApplication::screenRemoved, announce));
    }
}

X11Screens::~X11Screens() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
}

void X11Screens::onChanged(std::function<void()> changed) {
    changed_ = std::move(changed);
}

std::vector<DisplayScreen> X11Screens::screens() const {
    std::vector<DisplayScreen> result;
    x11::Connection* x = x11::sharedIfReachable();
    if (!x) return result;  // no screen to play on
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
