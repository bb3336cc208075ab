#pragma once
// The computed rules of the wallpaper cards, grids, rails and category tiles (columns,
// widths, the rail's arrow targets, the card's texts, what a card's menu and a tile write)
// as plain functions, and `Cards`, the same functions for QML.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "Skyloom/Model/ModelValues.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra {

class AppModel;

namespace cardLayout {

// A grid's columns: as many as fit at 360 (or `minimum`) or more with 24 (or `gap`)
// between them, at least one.
inline constexpr double gridMinimumColumn = 360;
inline constexpr double gridColumnGap = 24;
inline constexpr double gridRowGap = 20;
int gridColumns(double width, double minimum = gridMinimumColumn, double gap = gridColumnGap);
// The width each of those columns takes, sharing `width` equally.
double gridColumnWidth(double width, double minimum = gridMinimumColumn, double gap = gridColumnGap);

// A rail's card width for the width of its page: max((width - 144) / 3, 270).
double railCardWidth(double pageWidth);
// The last position from which "Next" still moves: max(count - 3, 0).
int railLastStart(int count);
// Where the arrows go from `index`: three cards back (not before the first), three
// forward (not past the last).
int railPreviousTarget(int index);
int railNextTarget(int index, int count);
// The card at the rail's leading edge once its content has scrolled `offset` past the
// first card's leading edge, with cards `step` apart (width and spacing): the nearest.
int railLeadingIndex(double offset, double step, int count);
// The scroll offset that puts card `index` at the rail's leading edge, `margin` in from it,
// as far as the content allows: `count` cards of `cardWidth`, `spacing` apart, `margin`
// before the first and after the last, in a view `viewWidth` wide. The first card at
// its place is the offset -margin.
double railOffset(int index, int count, double cardWidth, double spacing, double margin, double viewWidth);

}  // namespace cardLayout

namespace wallpaperCard {

// "1.2k" from 1000 on ("%.1fk" of the count in thousands), else the decimal count.
std::string downloadsText(std::int64_t downloads);
// "title, category, width×height": the wallpaper's title, category name and resolution.
QString accessibleName(const QString& title, const QString& category, const QString& resolution);
// The playlist "New Playlist…" opens in the editor: a fresh id, no name, only this
// wallpaper, 300 s, not shuffled.
WallpaperPlaylist newPlaylist(const std::string& wallpaperID);

}  // namespace wallpaperCard

namespace wallpaperGrid {

// "count-firstKey-lastKey": "0--" for no items.
std::string identity(std::size_t count, std::int64_t firstKey, std::int64_t lastKey);
// How many items the grid asks the model to fetch posters for ahead of time.
inline constexpr int prefetchLimit = 48;

}  // namespace wallpaperGrid

namespace categoryTile {

// A tile's poster: that of the wallpaper the category names when the model has it, else
// "Posters/<key>.webp" among the resources.
QUrl posterURL(const AppModel& model, std::int64_t wallpaperKey);

}  // namespace categoryTile

// The rules above for QML: `Cards.gridColumns(width)`, ...
class CardRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Cards)
    QML_SINGLETON
    Q_PROPERTY(double gridColumnGap MEMBER gridColumnGap_ CONSTANT)
    Q_PROPERTY(double gridRowGap MEMBER gridRowGap_ CONSTANT)

public:
    explicit CardRules(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE int gridColumns(double width) const { return cardLayout::gridColumns(width); }
    Q_INVOKABLE double gridColumnWidth(double width) const { return cardLayout::gridColumnWidth(width); }
    // The same for a grid of its own column minimum and gap.
    Q_INVOKABLE int gridColumns(double width, double minimum, double gap) const {
        return cardLayout::gridColumns(width, minimum, gap);
    }
    Q_INVOKABLE double gridColumnWidth(double width, double minimum, double gap) const {
        return cardLayout::gridColumnWidth(width, minimum, gap);
    }
    Q_INVOKABLE double railCardWidth(double pageWidth) const { return cardLayout::railCardWidth(pageWidth); }
    Q_INVOKABLE int railLastStart(int count) const { return cardLayout::railLastStart(count); }
    Q_INVOKABLE int railPreviousTarget(int index) const { return cardLayout::railPreviousTarget(index); }
    Q_INVOKABLE int railNextTarget(int index, int count) const { return cardLayout::railNextTarget(index, count); }
    Q_INVOKABLE int railLeadingIndex(double offset, double step, int count) const {
        return cardLayout::railLeadingIndex(offset, step, count);
    }
    Q_INVOKABLE double railOffset(int index, int count, double cardWidth, double spacing, double margin,
                                  double viewWidth) const {
        return cardLayout::railOffset(index, count, cardWidth, spacing, margin, viewWidth);
    }
    Q_INVOKABLE QString downloadsText(double downloads) const;
    Q_INVOKABLE QString accessibleName(const QString& title, const QString& category, const QString& resolution) const {
        return wallpaperCard::accessibleName(title, category, resolution);
    }
    // A `playlist` value for `AppModel.editingPlaylist`.
    Q_INVOKABLE QVariant newPlaylist(const QString& wallpaperID) const;
    // A fresh browse query: no text, no category, every resolution, latest first.
    Q_INVOKABLE vividra::CatalogQueryValue freshQuery() const { return CatalogQueryValue(CatalogQuery{}); }

private:
    double gridColumnGap_ = cardLayout::gridColumnGap;
    double gridRowGap_ = cardLayout::gridRowGap;
};

}  // namespace vividra
