// The handler's settings view-model request: the view models built afresh from the library
// and the tiles, else the empty response. Always answered without an error, also with no
// object when both conversions fail.
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/SettingsViewModelBuilder.hpp"

namespace vividra::extension {

void WallpaperXPCHandler::provideSettingsViewModelsBody(Object /*contentTypes*/, kit::ObjectReply reply) {
    ExtensionLog& lines = log();
    lines.trace([] { return std::string("=== PROVIDE SETTINGS VIEW MODELS ==="); });
    SettingsBuildSources sources = environment_.settings ? *environment_.settings : SettingsBuildSources::standard();
    if (!sources.log) sources.log = &lines;
    if (!sources.thumbnails.log) sources.thumbnails.log = &lines;
    if (!sources.library) sources.library = environment_.library;

    if (auto built = buildSettingsViewModelsXPC(sources)) {
        const kit::Object* object = built->asObject();
        const std::string className = object ? object->className : kit::describe(*built);
        lines.trace([&className] { return "  [Settings] Remapped to " + className; });
        return reply(std::move(built));
    }
    lines.trace([] { return std::string("  [Settings] Build failed, using empty fallback"); });
    reply(makeEmptyGroupsResponse(sources));
}

}  // namespace vividra::extension
