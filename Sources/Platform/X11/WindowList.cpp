// The window manager's client list on X11.
#include "Platform/X11/WindowList.hpp"

namespace vividra::x11 {

std::optional<std::vector<WindowRecord>> clientWindows(Connection& x) {
    xcb_connection_t* c = x.get();
    // Without a window manager there is no client list.
    if (x.cardinals(x.root(), "_NET_SUPPORTING_WM_CHECK").empty()) return std::nullopt;
    // The stacking list runs bottom to top, so result comes out back to front.
    const auto clients = x.cardinals(x.root(), "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    std::vector<WindowRecord> result;
    for (const xcb_window_t window : clients) {
        auto attributes = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Skips windows that are unmapped or not viewable, and windows gone since the list was
        // read, which give no reply.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        WindowRecord record;
        const auto types = x.cardinals(window, "_NET_WM_WINDOW_TYPE");
        // Only the first type counts, since EWMH lists a window's types in order of preference.
        record.layer = types.empty() || types.front() == normal ? 0 : 1;
        if (const auto pid = x.cardinals(window, "_NET_WM_PID"); !pid.empty())
            record.ownerPid = static_cast<std::int32_t>(pid.front());
        auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        auto origin =
            reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, x.root(), 0, 0), nullptr));
        // Bounds stay absent unless both replies came. Translating to the root gives the client
        // area's position, even inside a window manager's frame.
        if (geometry && origin) record.bounds = Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        result.push_back(record);
    }
    return result;
}

}  // namespace vividra::x11
