// The playlist editor's working copy.
#include "Skyloom/Views/Playlists/PlaylistDraft.hpp"

#include <QQmlEngine>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelValues.hpp"
#include "Skyloom/Views/Playlists/SheetRules.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// The ids are taken by value and the changed copy is returned. For example, [a,b,c] with index 2
// gives [a,c,b], while index 0 or 3 returns the list unchanged.
playlistDraft::Ids playlistDraft::movedEarlier(Ids ids, int index) {
    if (index > 0 && index < static_cast<int>(ids.size()))
        std::swap(ids[static_cast<std::size_t>(index)], ids[static_cast<std::size_t>(index) - 1]);
    return ids;
}

// For example, [a,b,c] with index 0 gives [b,a,c], while index 2 or -1 returns the list unchanged.
playlistDraft::Ids playlistDraft::movedLater(Ids ids, int index) {
    if (index >= 0 && index + 1 < static_cast<int>(ids.size()))
        std::swap(ids[static_cast<std::size_t>(index)], ids[static_cast<std::size_t>(index) + 1]);
    return ids;
}

playlistDraft::Ids playlistDraft::removedEvery(Ids ids, const std::string& id) {
    std::erase(ids, id);
    return ids;
}

// `std::erase` returns how many ids it removed. For example, [a,b,a] toggling a gives [b], and
// toggling c gives [a,b,a,c].
playlistDraft::Ids playlistDraft::toggled(Ids ids, const std::string& id) {
    if (std::erase(ids, id) == 0) ids.push_back(id);
    return ids;
}

std::string playlistDraft::title(const std::string& initialName) {
    return initialName.empty() ? "Create Playlist" : "Edit Playlist";
}

bool playlistDraft::canSave(const std::string& name, const Ids& ids) {
    return !ids.empty() && playlistSheet::nameIsValid(name);
}

// `seen[id]++` yields how many times the id came before. For example, [a,b,a] gives keys a, b and
// a#1, positions 0 to 2, and `last` only on the third cell.
std::vector<playlistDraft::StripCell> playlistDraft::stripCells(const Ids& ids) {
    std::vector<StripCell> cells;
    cells.reserve(ids.size());
    std::unordered_map<std::string, int> seen;
    for (std::size_t position = 0; position < ids.size(); ++position) {
        const std::string& id = ids[position];
        const int repeat = seen[id]++;
        cells.push_back({repeat == 0 ? id : id + "#" + std::to_string(repeat), id, static_cast<int>(position),
                         position + 1 == ids.size()});
    }
    return cells;
}

PlaylistDraft::PlaylistDraft(QObject* parent)
    : QObject(parent), cells_(ValueListModel::make<StripCellValue>(this)) {}

// Each row is keyed by its cell key, so repeated ids still get distinct rows.
void PlaylistDraft::refreshCells() {
    std::vector<ValueListModel::Row> rows;
    rows.reserve(draft_.wallpaperIDs.size());
    for (playlistDraft::StripCell& cell : playlistDraft::stripCells(draft_.wallpaperIDs)) {
        std::string key = cell.key;
        rows.push_back({std::move(key), QVariant::fromValue(StripCellValue(std::move(cell)))});
    }
    cells_->setRows(std::move(rows));
}

// A value that is not a playlist starts an empty draft with an empty name, so the title reads
// "Create Playlist". All three signals fire, because every property may have changed.
void PlaylistDraft::setInitial(const QVariant& value) {
    initial_ = value;
    if (const auto playlist = stdOptionalRecord<PlaylistValue, WallpaperPlaylist>(value)) {
        // A copy as it is, repeated ids and all: the draft's rules keep what they do not touch.
        initialName_ = playlist->name;
        draft_ = *playlist;
    } else {
        initialName_.clear();
        draft_ = WallpaperPlaylist("", "", {}, WallpaperPlaylist::minimumInterval, false);
    }
    ids_ = qtTexts(draft_.wallpaperIDs);
    refreshCells();
    emit initialChanged();
    emit changed();
    emit idsChanged();
}

QString PlaylistDraft::title() const {
    return QString::fromStdString(playlistDraft::title(initialName_));
}

void PlaylistDraft::setName(const QString& name) {
    const std::string next = name.toStdString();
    if (next == draft_.name) return;
    draft_.name = next;
    emit changed();
}

// The comparison is exact, so only a different value emits `changed`.
void PlaylistDraft::setInterval(double interval) {
    if (interval == draft_.interval) return;
    draft_.interval = interval;
    emit changed();
}

void PlaylistDraft::setShuffle(bool shuffle) {
    if (shuffle == draft_.shuffle) return;
    draft_.shuffle = shuffle;
    emit changed();
}

// An equal list emits nothing. `changed` fires only when `canSave` flips, for example when the
// last id is removed under a valid name. `idsChanged` covers the list itself.
void PlaylistDraft::setIds(playlistDraft::Ids ids) {
    if (ids == draft_.wallpaperIDs) return;
    const bool couldSave = canSave();
    draft_.wallpaperIDs = std::move(ids);
    ids_ = qtTexts(draft_.wallpaperIDs);
    refreshCells();
    emit idsChanged();
    if (canSave() != couldSave) emit changed();
}

void PlaylistDraft::moveEarlier(int index) {
    setIds(playlistDraft::movedEarlier(draft_.wallpaperIDs, index));
}

void PlaylistDraft::moveLater(int index) {
    setIds(playlistDraft::movedLater(draft_.wallpaperIDs, index));
}

void PlaylistDraft::remove(const QString& id) {
    setIds(playlistDraft::removedEvery(draft_.wallpaperIDs, stdText(id)));
}

void PlaylistDraft::toggle(const QString& id) {
    setIds(playlistDraft::toggled(draft_.wallpaperIDs, stdText(id)));
}

// Nothing happens without an engine, because the model is reached through the engine's view
// context.
void PlaylistDraft::save() {
    if (!canSave()) return;
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr) return;
    ViewContext::of(engine).model().savePlaylist(draft_);
}

}  // namespace vividra
