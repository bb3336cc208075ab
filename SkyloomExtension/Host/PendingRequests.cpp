// The bodies of the requests that this build does not serve yet (the settings view models).
// Each still replies exactly once: it answers empty, and one line says so.
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension {

namespace {
constexpr const char* notServed = " not served by this build";
}  // namespace

void WallpaperXPCHandler::provideSettingsViewModelsBody(Object /*contentTypes*/, kit::ObjectReply reply) {
    log().write(std::string("=== PROVIDE SETTINGS VIEW MODELS ===") + notServed);
    reply(std::nullopt);
}

}  // namespace vividra::extension
