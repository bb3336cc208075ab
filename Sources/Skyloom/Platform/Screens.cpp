// Screens from RandR: outputs with a CRTC, their EDID and the primary output first.
#include "Skyloom/Platform/Screens.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>

#include <algorithm>
#include <array>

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

namespace {

std::string edidOf(x11::Connection& x, xcb_randr_output_t output) {
    auto answer = x11::reply(xcb_randr_get_output_property_reply(
        x.get(),
        xcb_randr_get_output_property(x.get(), output, x.atom("EDID"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256, 0, 0),
        nullptr));
    if (!answer || answer->format != 8) return {};
    const auto* data = reinterpret_cast<const char*>(xcb_randr_get_output_property_data(answer.get()));
    return std::string(data, static_cast<std::size_t>(xcb_randr_get_output_property_data_length(answer.get())));
}

DisplayScreen wholeRoot(const x11::Connection& x) {
    return DisplayScreen{.name = "screen", .number = 0, .uuid = std::nullopt,
                         .frame = QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels)};
}

}  // namespace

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
    auto& x = x11::Connection::shared();
    auto resources = x11::reply(xcb_randr_get_screen_resources_current_reply(
        x.get(), xcb_randr_get_screen_resources_current(x.get(), x.root()), nullptr));
    if (!resources) return {wholeRoot(x)};
    auto primary = x11::reply(
        xcb_randr_get_output_primary_reply(x.get(), xcb_randr_get_output_primary(x.get(), x.root()), nullptr));
    const xcb_randr_output_t primaryOutput = primary ? primary->output : XCB_NONE;

    std::vector<DisplayScreen> result;
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        auto output = x11::reply(xcb_randr_get_output_info_reply(
            x.get(), xcb_randr_get_output_info(x.get(), outputs[i], resources->config_timestamp), nullptr));
        if (!output || output->connection != XCB_RANDR_CONNECTION_CONNECTED || output->crtc == XCB_NONE) continue;
        auto crtc = x11::reply(xcb_randr_get_crtc_info_reply(
            x.get(), xcb_randr_get_crtc_info(x.get(), output->crtc, resources->config_timestamp), nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get()));
        DisplayScreen screen{
            .name = std::string(name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output.get()))),
            .number = outputs[i],
            .uuid = displayUuid(edidOf(x, outputs[i])),
            .frame = QRect(crtc->x, crtc->y, crtc->width, crtc->height)};
        if (outputs[i] == primaryOutput) result.insert(result.begin(), std::move(screen));
        else result.push_back(std::move(screen));
    }
    if (result.empty()) result.push_back(wholeRoot(x));
    return result;
}

}  // namespace vividra::platform
