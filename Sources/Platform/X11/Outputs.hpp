#pragma once
// The monitors of an X display as RandR reports them: each output that drives a CRTC, with
// its frame and EDID, the primary one first; the whole root window when there are none.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

struct Output {
    std::string name;         // "HDMI-1"; "screen" for the whole root window
    std::uint32_t number = 0; // the RandR output; 0 for the whole root window
    std::string edid;         // the monitor's EDID bytes; empty when it reports none
    Rect frame;               // in X pixels of the root window

    bool operator==(const Output&) const = default;
};

// Never empty.
std::vector<Output> outputs(Connection& connection);

}  // namespace vividra::x11
