/*
 * Moves two legacy user-defaults values into the settings when the settings lack them, then
 * deletes the keys, so later starts find nothing to move.
 */
#include "WallpaperCore/Persistence/SettingsMigration.hpp"

namespace vividra::SettingsMigration {

void apply(PersistentState& state, platform::UserDefaults& defaults) {
    constexpr std::string_view originalPreviewQuality = "OriginalPreviewQuality";
    constexpr std::string_view libraryPath = "LibraryPath";

    if (defaults.object(originalPreviewQuality)) {
        // A setting already on stays; otherwise it takes the stored value's Boolean reading before
        // the key is deleted.
        if (!state.settings.originalQuality) state.settings.originalQuality = defaults.boolean(originalPreviewQuality);
        defaults.removeObject(originalPreviewQuality);
    }
    if (auto path = defaults.string(libraryPath)) {
        if (!state.settings.libraryPath) state.settings.libraryPath = std::move(*path);
        defaults.removeObject(libraryPath);
    }
}

}  // namespace vividra::SettingsMigration
