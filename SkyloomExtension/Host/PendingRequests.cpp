// The bodies of the surface, snapshot and settings requests that this build does not serve
// yet. Each still replies exactly once: the acquisition fails with the error of a surface
// that could not be created, the others answer empty, and one line says so.
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension {

namespace {
constexpr const char* notServed = " not served by this build";
}  // namespace

void WallpaperXPCHandler::acquireBody(Object /*id*/, Object /*request*/, kit::ObjectReply reply) {
    log().write(std::string("=== ACQUIRE ===") + notServed);
    reply(std::nullopt, kit::Error{"SkyloomExtension", 4, std::nullopt});
}

void WallpaperXPCHandler::invalidateBody(Object /*id*/, kit::ErrorReply reply) {
    log().write(std::string("=== INVALIDATE ===") + notServed);
    reply();
}

void WallpaperXPCHandler::snapshotBody(Object /*id*/, kit::ObjectReply reply) {
    log().write(std::string("=== SNAPSHOT ===") + notServed);
    reply(std::nullopt);
}

void WallpaperXPCHandler::provideSettingsViewModelsBody(Object /*contentTypes*/, kit::ObjectReply reply) {
    log().write(std::string("=== PROVIDE SETTINGS VIEW MODELS ===") + notServed);
    reply(std::nullopt);
}

void WallpaperXPCHandler::removeChoiceRequestBody(Object /*request*/, kit::ErrorReply reply) {
    log().write(std::string("=== REMOVE CHOICE ===") + notServed);
    reply();
}

void WallpaperXPCHandler::selectedChoicesDidChangeBody(Object /*choiceIDs*/, kit::ErrorReply reply) {
    log().write(std::string("=== SELECTED CHOICES CHANGED ===") + notServed);
    reply();
}

}  // namespace vividra::extension
