// RandR outputs with a CRTC, their EDID and the primary output first.
#include "Platform/X11/Outputs.hpp"

#include <xcb/randr.h>

namespace vividra::x11 {
namespace {

std::string edidOf(Connection& x, xcb_randr_output_t output) {
    // Reads the output's EDID property: up to 256 4-byte units (1024 bytes), not deleted, not
    // pending.
    auto answer = reply(xcb_randr_get_output_property_reply(
        x.get(),
        xcb_randr_get_output_property(x.get(), output, x.atom("EDID"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256, 0, 0),
        nullptr));
    // No reply, a missing property (format 0) or a non-byte property all give an empty EDID.
    if (!answer || answer->format != 8) return {};
    const auto* data = reinterpret_cast<const char*>(xcb_randr_get_output_property_data(answer.get()));
    return std::string(data, static_cast<std::size_t>(xcb_randr_get_output_property_data_length(answer.get())));
}

// Used when RandR gives nothing usable: one entry covering the root at the screen's full pixel
// size, numbered 0.
Output wholeRoot(const Connection& x) {
    return Output{.name = "screen", .number = 0, .edid = {},
                  .frame = Rect{0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels}};
}

}  // namespace

std::vector<Output> outputs(Connection& x) {
    // The _current request answers from the server's known configuration without making it probe
    // the hardware. With no reply, for example when RandR is absent, the whole root stands in.
    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        x.get(), xcb_randr_get_screen_resources_current(x.get(), x.root()), nullptr));
    if (!resources) return {wholeRoot(x)};
    auto primary =
        reply(xcb_randr_get_output_primary_reply(x.get(), xcb_randr_get_output_primary(x.get(), x.root()), nullptr));
    // With no primary, XCB_NONE matches no output id, so the list keeps the server's order.
    const xcb_randr_output_t primaryOutput = primary ? primary->output : XCB_NONE;

    std::vector<Output> result;
    const auto* ids = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        auto output = reply(xcb_randr_get_output_info_reply(
            x.get(), xcb_randr_get_output_info(x.get(), ids[i], resources->config_timestamp), nullptr));
        // Skips outputs that are disconnected, and connected outputs with no CRTC, which are
        // switched off.
        if (!output || output->connection != XCB_RANDR_CONNECTION_CONNECTED || output->crtc == XCB_NONE) continue;
        auto crtc = reply(xcb_randr_get_crtc_info_reply(
            x.get(), xcb_randr_get_crtc_info(x.get(), output->crtc, resources->config_timestamp), nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get()));
        Output entry{.name = std::string(name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output.get()))),
                     .number = ids[i],
                     .edid = edidOf(x, ids[i]),
                     .frame = Rect{crtc->x, crtc->y, crtc->width, crtc->height}};
        // Only one id can equal the primary, so at most one entry is put in front; the rest keep
        // server order.
        if (ids[i] == primaryOutput) result.insert(result.begin(), std::move(entry));
        else result.push_back(std::move(entry));
    }
    // This keeps outputs() from ever returning an empty list, even when every output was skipped.
    if (result.empty()) result.push_back(wholeRoot(x));
    return result;
}

}  // namespace vividra::x11
