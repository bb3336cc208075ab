#pragma once
// The set-up of every agent connection: the caller check, the classes each request and
// reply slot may carry, one request handler per connection (kept alive by the connection
// until it ends), its entry in the settings push, and what the connection's end reports.
//
//     bool accept(const std::shared_ptr<kit::Connection>& connection) override {
//         return WallpaperExtensionConfig().accept(connection);
//     }

#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SkyloomExtension/Host/CallerValidation.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "WallpaperExtensionKit/Transport/Connection.hpp"

namespace vividra::kit {
class ClassRegistry;
class Interface;
}  // namespace vividra::kit

namespace vividra::extension {

class ExtensionLog;
class SettingsPush;
class SpiralRecovery;
class WallpaperState;

// What the set-up reads and changes. Unset: the running executable's class registry, the
// requirement recorded at start, the shared settings push, recovery, surface registry and
// log; `handler` is handed to every handler made.
struct ConnectionEnvironment {
    kit::ClassRegistry* registry = nullptr;
    const callerValidation::CallerRequirement* requirement = nullptr;
    SettingsPush* push = nullptr;
    SpiralRecovery* recovery = nullptr;
    WallpaperState* state = nullptr;
    ExtensionLog* log = nullptr;
    HandlerEnvironment handler;
};

// One slot of the exported interface: an argument of an operation, or of its reply.
struct InterfaceSlot {
    std::string_view selector;
    std::size_t argumentIndex;
    bool ofReply;
};

class WallpaperExtensionConfig {
public:
    // The 32 slots that receive the allowed set, in the order they receive it.
    static const std::array<InterfaceSlot, 32> slots;

    explicit WallpaperExtensionConfig(ConnectionEnvironment environment = {});

    // Checks the caller; when it is acceptable, configures the connection, registers its
    // handler with the settings push, resumes it and returns true. A refused connection is
    // neither configured nor resumed (false).
    bool accept(const std::shared_ptr<kit::Connection>& connection) const;
    // The caller check alone, for every connection the extension takes (agent connections
    // and surface channels): whether the peer is the agent that started the extension; a
    // refusal logs its step's line, then "XPC rejected: untrusted caller".
    bool admitsCaller(const kit::Connection& connection) const;

    // The allowed set: the framework classes `registry` knows, then the platform classes;
    // the framework names it does not know, in table order, go to `missing`.
    static std::set<std::string> allowedSet(kit::ClassRegistry& registry, std::vector<std::string>& missing);
    // The extension's exported interface with `allowed` on every slot.
    static kit::Interface exportedInterface(const std::set<std::string>& allowed);

private:
    ConnectionEnvironment environment_;
};

}  // namespace vividra::extension
