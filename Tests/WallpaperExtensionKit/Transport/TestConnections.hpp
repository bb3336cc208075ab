#pragma once
// The connection options of the transport tests: each end speaks its side's protocol, and
// every class may cross.

#include <set>
#include <string>
#include <string_view>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Transport/Connection.hpp"

namespace vividra::kit::connectionTest {

inline ConnectionOptions agentSide() { return ConnectionOptions{{std::string(agentProtocolName)}, "agent", {}, {}}; }
inline ConnectionOptions extensionSide() {
    return ConnectionOptions{{std::string(extensionProtocolName)}, "extension", {}, {}};
}

inline std::set<std::string> allowed() {
    return allowedClassSet([](std::string_view) { return true; });
}

}  // namespace vividra::kit::connectionTest
