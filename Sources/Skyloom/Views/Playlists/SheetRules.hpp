#pragma once
// The computed rules of the playlist sheets and the wallpaper picker (interval labels and
// choices, the name check, a new playlist, the picker's click on a card) as plain
// functions, and `Sheets`, the same functions for QML.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <array>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra {

namespace playlistInterval {

// The choices of the create sheet's pop-up, in seconds, in order.
inline constexpr std::array<double, 6> createChoices{60, 300, 900, 1800, 3600, 86400};
// The choices of the editor's "Change every" menu: the same after "10 seconds".
inline constexpr std::array<double, 7> editorChoices{10, 60, 300, 900, 1800, 3600, 86400};

// A choice's label: 86,400 s and more "1 day"; from 3,600 s "1 hour"; from 60 s the whole
// minutes, "1 minute" or "<n> minutes"; below that the whole seconds, "1 second" or
// "<n> seconds".
std::string label(double seconds);
// The place of `seconds` among `choices`, or -1 when it is none of them.
int index(std::span<const double> choices, double seconds);

}  // namespace playlistInterval

namespace playlistSheet {

// Whether a typed name would be stored: something is left once it is trimmed.
bool nameIsValid(const std::string& name);
// What "Create" stores: a fresh id, the name as typed, no wallpapers, the interval, in order.
WallpaperPlaylist newPlaylist(const std::string& name, double interval);

}  // namespace playlistSheet

namespace wallpaperPicker {

// The selection after a click on the card of `id`: with `multiple` the id is taken out
// when selected, else added; without, the id alone (a click never clears it).
std::set<std::string> clicked(std::set<std::string> selected, const std::string& id, bool multiple);

}  // namespace wallpaperPicker

// The rules above for QML: `Sheets.intervalChoices(false)`, ...
class SheetRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sheets)
    QML_SINGLETON

public:
    explicit SheetRules(QObject* parent = nullptr) : QObject(parent) {}

    // The choices as `{ label, seconds }`: the editor's seven, or the create sheet's six.
    Q_INVOKABLE QVariantList intervalChoices(bool editor) const;
    // The place of `seconds` among those choices, or -1.
    Q_INVOKABLE int intervalIndex(bool editor, double seconds) const;
    Q_INVOKABLE bool nameIsValid(const QString& name) const { return playlistSheet::nameIsValid(name.toStdString()); }
    // A `playlist` value of `playlistSheet::newPlaylist`.
    Q_INVOKABLE QVariant newPlaylist(const QString& name, double interval) const;
    // The picker's selection after a click, sorted.
    Q_INVOKABLE QStringList clicked(const QStringList& selected, const QString& id, bool multiple) const;
};

}  // namespace vividra
