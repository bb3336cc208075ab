// The two settings tiles: drawing them once and handing out their files.
#include "SkyloomExtension/Settings/SettingsThumbnails.hpp"

#include <array>
#include <system_error>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/System/AppBundle.hpp"
#include "WallpaperCore/Support/SymbolTable.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {
namespace {

using tiles::Colour;
using tiles::Rect;

// All four components at 1; every symbol and the word on the tiles are drawn in this colour.
constexpr Colour white{1, 1, 1, 1};

// The symbol `name` of the symbol table, at `size` pixels, centred in `rect`; nothing is
// drawn when the font or the symbol is missing.
void drawSymbol(tiles::Canvas& canvas, std::string_view name, double size, Rect rect) {
    // The code point is looked up before the font is opened, so an unknown name never loads a
    // font.
    const auto codePoint = symbolTable::codePoint(name);
    if (!codePoint) return;
    const auto font = tiles::Font::open(std::string(symbolTable::fontFile), size);
    if (!font) return;
    canvas.drawSymbol(*font, *codePoint, rect, white);
}

// Whether a file (or anything) exists at `path`; an error counts as missing.
bool present(const std::filesystem::path& path) {
    // The error_code overload makes an unreadable path count as false instead of throwing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

ThumbnailSources ThumbnailSources::standard() {
    // No log is set here, so failures reported through these sources go to the shared log.
    return {ExtensionContainer::documents(), platform::AppBundle::main().resourceFolder(), nullptr};
}

tiles::Canvas settingsTiles::drawPlaceholder() {
    tiles::Canvas canvas(width, height);
    constexpr std::array colours{Colour{0.2, 0.0, 0.5, 1.0}, Colour{0.0, 0.3, 0.7, 1.0}, Colour{0.0, 0.6, 0.4, 1.0}};
    // The three colours are spread as one gradient at angle 45 over the whole canvas before the
    // symbol is drawn on top.
    canvas.fillLinearGradient(colours, 45);
    // "plus.circle.fill" ("Add") at 72 points, in the 80 × 80 square at the centre.
    const double size = 80;
    // The origin is the centre minus half the side; for example, a width of 400 gives x = 200 - 40
    // = 160.
    drawSymbol(canvas, "plus.circle.fill", size, Rect{width / 2.0 - 40, height / 2.0 - 40, size, size});
    return canvas;
}

tiles::Canvas settingsTiles::drawManagedDesktop(const std::filesystem::path& markFile) {
    tiles::Canvas canvas(width, height);
    constexpr std::array colours{Colour{0.12, 0.17, 0.22, 1.0}, Colour{0.0, 0.48, 0.43, 1.0}};
    canvas.fillLinearGradient(colours, 20);

    const Rect markRect{180, 86, 120, 120};
    // If the mark file yields no image, the symbol is drawn in the same rect, sized to its
    // 120-pixel height.
    if (const auto mark = tiles::png::read(markFile)) {
        canvas.drawImage(*mark, markRect);
    } else {
        drawSymbol(canvas, "desktopcomputer", markRect.height, markRect);
    }

    constexpr std::string_view word = "VIVIDRA";
    constexpr double spacing = 3;
    // If this font can't be opened, only the word is left out and the tile is still returned.
    if (const auto font = tiles::Font::open(std::string(wordFontFile), 22)) {
        const double textWidth = font->measure(word, spacing);
        // The measured width includes the spacing, so x is half the width left over, which centres
        // the word.
        canvas.drawText(*font, word, (width - textWidth) * 0.5, 46, spacing, white);
    }
    return canvas;
}

std::optional<std::filesystem::path> placeholderThumbnailURL(const ThumbnailSources& sources) {
    const std::filesystem::path url = sources.documents / settingsTiles::placeholderFilename;
    // An existing file is returned as it is, so the tile is drawn only when the file is absent.
    if (present(url)) return url;
    const auto bytes = tiles::png::encode(settingsTiles::drawPlaceholder().image());
    // If PNG encoding fails, nothing is written and no URL is returned.
    if (!bytes) return std::nullopt;
    try {
        platform::files::writeAtomically(url, *bytes);
    } catch (const std::exception& error) {
        // The failure is logged to sources.log, or to the shared log when it is unset, and the
        // caller gets no URL.
        ExtensionLog& log = sources.log ? *sources.log : ExtensionLog::shared();
        log.write(std::string("  [Settings] Placeholder thumbnail write failed: ") + error.what());
        return std::nullopt;
    }
    return url;
}

std::optional<std::filesystem::path> managedDesktopThumbnailURL(const ThumbnailSources& sources) {
    // With no documents folder there is nowhere to keep the tile, so no URL is returned.
    if (sources.documents.empty()) return std::nullopt;
    const std::filesystem::path url = sources.documents / settingsTiles::managedDesktopFilename;
    if (present(url)) return url;
    const auto bytes =
        tiles::png::encode(settingsTiles::drawManagedDesktop(sources.resourceFolder / settingsTiles::markResource).image());
    if (!bytes) return std::nullopt;
    try {
        platform::files::writeAtomically(url, *bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return url;
}

}  // namespace vividra::extension
