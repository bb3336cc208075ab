#pragma once
// The two drawn tiles of the settings choices that have no video frame: the placeholder
// that invites the user to add a video ("add-video-tile.png") and the managed desktop
// choice ("vividra-desktop-tile-v1.png"), 480 × 270 PNG files in the extension's Documents
// folder, drawn once when missing and then reused as they are.

#include <filesystem>
#include <optional>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/TileCanvas.hpp"

namespace vividra::extension {

struct ThumbnailSources {
    // The folder of both tiles (ExtensionContainer::documents()).
    std::filesystem::path documents;
    // The extension bundle's resources, where "VividraMark.png" lies.
    std::filesystem::path resourceFolder;
    ExtensionLog* log = nullptr;  // the shared log when unset

    // The running extension's: the container's Documents folder, its bundle's resources.
    static ThumbnailSources standard();
};

namespace settingsTiles {
inline constexpr std::string_view placeholderFilename = "add-video-tile.png";
inline constexpr std::string_view managedDesktopFilename = "vividra-desktop-tile-v1.png";
inline constexpr std::string_view markResource = "VividraMark.png";
inline constexpr int width = 480;
inline constexpr int height = 270;
// The word's font: Inter at semibold weight, as Debian's fonts-inter installs it.
inline constexpr std::string_view wordFontFile = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";

// The pictures, as they are drawn (a font, the mark or a gradient that is missing is
// left out). `markFile` is the PNG of the brand mark; without a readable one the
// "desktopcomputer" symbol takes its place.
tiles::Canvas drawPlaceholder();
tiles::Canvas drawManagedDesktop(const std::filesystem::path& markFile);
}  // namespace settingsTiles

// The placeholder tile's file, drawn and written first when missing; nothing when it can
// be neither found nor made (a failed write logs "  [Settings] Placeholder thumbnail
// write failed: …"). Both tiles are written atomically: a torn write never becomes the tile.
std::optional<std::filesystem::path> placeholderThumbnailURL(const ThumbnailSources& sources = ThumbnailSources::standard());
// The managed desktop tile's file, the same way; every failure yields nothing, unlogged.
std::optional<std::filesystem::path> managedDesktopThumbnailURL(
    const ThumbnailSources& sources = ThumbnailSources::standard());

}  // namespace vividra::extension
