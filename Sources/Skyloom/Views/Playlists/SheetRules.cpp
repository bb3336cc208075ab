// The computed rules of the playlist sheets and the wallpaper picker.
#include "Skyloom/Views/Playlists/SheetRules.hpp"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelValues.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// Any count other than 1 takes the plural, so 0 gives "0 seconds" and 2 gives "2 minutes".
std::string counted(std::int64_t count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// The editor and the create sheet each offer their own list of choices.
std::span<const double> choices(bool editor) {
    if (editor) return playlistInterval::editorChoices;
    return playlistInterval::createChoices;
}

}  // namespace

// The thresholds are checked from largest to smallest. Any value of a day or more, including
// +infinity, reads "1 day". Minutes are truncated, so 90 gives "1 minute". NaN, negative and
// -infinity values read "0 seconds".
std::string playlistInterval::label(double seconds) {
    if (seconds >= 86'400) return "1 day";
    if (seconds >= 3'600) return "1 hour";
    if (seconds >= 60) return counted(static_cast<std::int64_t>(seconds / 60), "minute");
    return counted(std::isfinite(seconds) ? static_cast<std::int64_t>(std::max(seconds, 0.0)) : 0, "second");
}

// The match is exact. A value not among the choices, for example one the store adjusted, gives -1.
int playlistInterval::index(std::span<const double> choices, double seconds) {
    const auto found = std::find(choices.begin(), choices.end(), seconds);
    return found == choices.end() ? -1 : static_cast<int>(found - choices.begin());
}

bool playlistSheet::nameIsValid(const std::string& name) {
    return !AppModel::trimmedPlaylistName(name).empty();
}

WallpaperPlaylist playlistSheet::newPlaylist(const std::string& name, double interval) {
    WallpaperPlaylist playlist(uuid::random(), name, {}, interval, false);
    // The interval as chosen: the store applies its own floor.
    playlist.interval = interval;
    return playlist;
}

// With single selection the result is only the clicked id. With multiple selection, an id that is
// already chosen is removed and one that is not is added.
std::set<std::string> wallpaperPicker::clicked(std::set<std::string> selected, const std::string& id, bool multiple) {
    if (!multiple) return {id};
    if (!selected.erase(id)) selected.insert(id);
    return selected;
}

QVariantList SheetRules::intervalChoices(bool editor) const {
    QVariantList list;
    for (const double seconds : choices(editor)) {
        list.append(QVariantMap{{"label", QString::fromStdString(playlistInterval::label(seconds))},
                                {"seconds", seconds}});
    }
    return list;
}

int SheetRules::intervalIndex(bool editor, double seconds) const {
    return playlistInterval::index(choices(editor), seconds);
}

QVariant SheetRules::newPlaylist(const QString& name, double interval) const {
    return QVariant::fromValue(PlaylistValue(playlistSheet::newPlaylist(stdText(name), interval)));
}

// The set ordering means the returned list comes back sorted, with any duplicates in `selected`
// collapsed.
QStringList SheetRules::clicked(const QStringList& selected, const QString& id, bool multiple) const {
    return qtTexts(wallpaperPicker::clicked(stdTextSet(selected), stdText(id), multiple));
}

}  // namespace vividra
