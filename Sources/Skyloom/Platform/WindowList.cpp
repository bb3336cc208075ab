// The window manager's client list on X11, through the platform layer's reader.
#include "Skyloom/Platform/WindowList.hpp"

#include "Platform/X11/WindowList.hpp"
#include "Skyloom/Platform/X11.hpp"

namespace vividra::platform {

std::optional<std::vector<WindowRecord>> X11WindowList::windows() const {
    x11::Connection* reached = x11::sharedIfReachable();
    if (!reached) return std::nullopt;  // no X display, so no client list
    const auto clients = x11::clientWindows(*reached);
    if (!clients) return std::nullopt;
    std::vector<WindowRecord> result;
    result.reserve(clients->size());
    for (const auto& client : *clients) {
        WindowRecord record{.layer = client.layer, .ownerPid = client.ownerPid};
        if (client.bounds)
            record.bounds = QRect(client.bounds->x, client.bounds->y, client.bounds->width, client.bounds->height);
        result.push_back(record);
    }
    return result;
}

}  // namespace vividra::platform
