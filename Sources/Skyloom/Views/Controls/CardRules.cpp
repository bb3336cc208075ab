// The computed rules of cards, grids, rails and category tiles.
#include "Skyloom/Views/Controls/CardRules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

int cardLayout::gridColumns(double width, double minimum, double gap) {
    // A non-finite width, or a non-positive `minimum + gap`, gives one column. The clamp keeps the
    // `int` cast between 1 and 10000. Example: width 1200, minimum 360, gap 24 gives floor(1224 /
    // 384) = 3.
    if (!std::isfinite(width) || !(minimum + gap > 0)) return 1;
    const double fitting = std::floor((width + gap) / (minimum + gap));
    return static_cast<int>(std::clamp(fitting, 1.0, 10'000.0));
}

double cardLayout::gridColumnWidth(double width, double minimum, double gap) {
    const int columns = gridColumns(width, minimum, gap);
    // Example: (1200 - 24 * 2) / 3 = 384. A width too small for even one column gives 0, never a
    // negative width.
    return std::max((width - gap * (columns - 1)) / columns, 0.0);
}

double cardLayout::railCardWidth(double pageWidth) {
    // Example: page 1200 gives (1200 - 144) / 3 = 352. From page 954 down, the floor of 270
    // applies.
    return std::max((pageWidth - 144) / 3, 270.0);
}

int cardLayout::railLastStart(int count) {
    return std::max(count - 3, 0);
}

int cardLayout::railPreviousTarget(int index) {
    return std::max(index - 3, 0);
}

int cardLayout::railNextTarget(int index, int count) {
    // With no cards, min(index + 3, -1) is lifted back to 0.
    return std::max(std::min(index + 3, count - 1), 0);
}

int cardLayout::railLeadingIndex(double offset, double step, int count) {
    if (count <= 0 || !(step > 0) || !std::isfinite(offset)) return 0;
    // Example: offset 500 with step 300 gives round(1.67) = 2, then clamped to 0 … count - 1.
    const double nearest = std::round(offset / step);
    return static_cast<int>(std::clamp(nearest, 0.0, static_cast<double>(count - 1)));
}

double cardLayout::railOffset(int index, int count, double cardWidth, double spacing, double margin,
                              double viewWidth) {
    if (count <= 0) return -margin;
    const double content = count * cardWidth + (count - 1) * spacing;
    // The furthest offset that still shows the trailing margin. When the content fits the view, it
    // falls back to -margin, so every index gives -margin.
    const double last = std::max(content + margin - viewWidth, -margin);
    // Example: 5 cards of 300, spacing 20, margin 40, view 1000. Content is 1580 and last is 620.
    // Index 3 wants 3 * 320 - 40 = 920, which is clamped to 620.
    const double wanted = std::clamp(index, 0, count - 1) * (cardWidth + spacing) - margin;
    return std::clamp(wanted, -margin, last);
}

std::string wallpaperCard::downloadsText(std::int64_t downloads) {
    // Counts below 1000, negatives included, print as plain integers. 1234 gives "1.2k"; 1000000
    // gives "1000.0k".
    if (downloads < 1000) return std::to_string(downloads);
    char text[64];
    std::snprintf(text, sizeof text, "%.1fk", static_cast<double>(downloads) / 1000.0);
    return text;
}

QString wallpaperCard::accessibleName(const QString& title, const QString& category, const QString& resolution) {
    return title + QStringLiteral(", ") + category + QStringLiteral(", ") + resolution;
}

WallpaperPlaylist wallpaperCard::newPlaylist(const std::string& wallpaperID) {
    return WallpaperPlaylist(uuid::random(), "", {wallpaperID}, 300, false);
}

std::string wallpaperGrid::identity(std::size_t count, std::int64_t firstKey, std::int64_t lastKey) {
    // An empty grid has no keys, so it gets a fixed identity.
    if (count == 0) return "0--";
    return fmt::format("{}-{}-{}", count, firstKey, lastKey);
}

QUrl categoryTile::posterURL(const AppModel& model, std::int64_t wallpaperKey) {
    if (const Wallpaper* found = model.findWallpaper(std::to_string(wallpaperKey))) return model.posterURL(*found);
    // The fallback path is built whether or not the file exists there.
    const auto file = model.resourceRoot() / "Posters" / (std::to_string(wallpaperKey) + ".webp");
    return QUrl::fromLocalFile(QString::fromStdString(file.string()));
}

QString CardRules::downloadsText(double downloads) const {
    // Non-finite input shows "0". Finite values lose their fraction: 1999.9 becomes 1999, shown as
    // "2.0k".
    if (!std::isfinite(downloads)) return QStringLiteral("0");
    return QString::fromStdString(wallpaperCard::downloadsText(static_cast<std::int64_t>(downloads)));
}

QVariant CardRules::newPlaylist(const QString& wallpaperID) const {
    return QVariant::fromValue(PlaylistValue(wallpaperCard::newPlaylist(stdText(wallpaperID))));
}

}  // namespace vividra
