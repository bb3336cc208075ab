#pragma once
// The playlist editor's working copy: `PlaylistDraft { initial: ... }` holds the name, the
// interval, the shuffle flag and the ordered wallpaper ids of the playlist being edited,
// changed only by the editor's controls, and reaches the model only through `save()`. The
// rules on the ids are plain functions (positions count every id, resolved or not). The
// strip's cells are a keyed list of the ids, so a change touches only the rows it moves.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <string>
#include <vector>

#include "Skyloom/Views/Lists/ValueListModel.hpp"
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"

namespace vividra {

class AppModel;

namespace playlistDraft {

using Ids = std::vector<std::string>;

// The id at `index` swapped with the one before it; unchanged for the first or outside.
Ids movedEarlier(Ids ids, int index);
// The id at `index` swapped with the one after it; unchanged for the last or outside.
Ids movedLater(Ids ids, int index);
// Every occurrence of `id` taken out; the others keep their order.
Ids removedEvery(Ids ids, const std::string& id);
// A result's click: every occurrence taken out when the list holds the id, else the id
// appended at the end.
Ids toggled(Ids ids, const std::string& id);
// "Edit Playlist" for a playlist that has a name, else "Create Playlist".
std::string title(const std::string& initialName);
// Save is offered while the trimmed name is not empty and the list holds an id.
bool canSave(const std::string& name, const Ids& ids);

// One cell of the strip: the id, its 0-based place in the whole list and whether it is the
// last one. `key` is the id, with "#<n>" after a repeat of it (a copied list may hold one).
struct StripCell {
    std::string key;
    std::string id;
    int position = 0;
    bool last = false;
    bool operator==(const StripCell&) const = default;
};
std::vector<StripCell> stripCells(const Ids& ids);

}  // namespace playlistDraft

// A cell of the strip as the view reads it (roles `wallpaperId`, `position`, `last`).
class StripCellValue {
    Q_GADGET
    Q_PROPERTY(QString wallpaperId READ wallpaperId CONSTANT)
    Q_PROPERTY(int position READ position CONSTANT)
    Q_PROPERTY(bool last READ last CONSTANT)

public:
    StripCellValue() = default;
    explicit StripCellValue(playlistDraft::StripCell cell) : cell_(std::move(cell)) {}
    QString wallpaperId() const { return QString::fromStdString(cell_.id); }
    int position() const { return cell_.position; }
    bool last() const { return cell_.last; }
    bool operator==(const StripCellValue&) const = default;

private:
    playlistDraft::StripCell cell_;
};

namespace playlistDraft {

}  // namespace playlistDraft

class PlaylistDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The `playlist` value as opened; setting it starts the draft as a copy of it.
    Q_PROPERTY(QVariant initial READ initial WRITE setInitial NOTIFY initialChanged)
    Q_PROPERTY(QString title READ title NOTIFY initialChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(double interval READ interval WRITE setInterval NOTIFY changed)
    Q_PROPERTY(bool shuffle READ shuffle WRITE setShuffle NOTIFY changed)
    Q_PROPERTY(QStringList ids READ ids NOTIFY idsChanged)
    Q_PROPERTY(int count READ count NOTIFY idsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // The strip's rows, one per id in list order, keyed by the id.
    Q_PROPERTY(QAbstractItemModel* cells READ cells CONSTANT)

public:
    explicit PlaylistDraft(QObject* parent = nullptr);

    QVariant initial() const { return initial_; }
    void setInitial(const QVariant& value);
    QString title() const;
    QString name() const { return QString::fromStdString(draft_.name); }
    void setName(const QString& name);
    double interval() const { return draft_.interval; }
    void setInterval(double interval);
    bool shuffle() const { return draft_.shuffle; }
    void setShuffle(bool shuffle);
    QStringList ids() const { return ids_; }
    int count() const { return static_cast<int>(draft_.wallpaperIDs.size()); }
    bool canSave() const { return playlistDraft::canSave(draft_.name, draft_.wallpaperIDs); }
    QAbstractItemModel* cells() const { return cells_; }
    // The draft as it would be stored (the store trims the name and floors the interval).
    const WallpaperPlaylist& playlist() const { return draft_; }

    Q_INVOKABLE void moveEarlier(int index);
    Q_INVOKABLE void moveLater(int index);
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void toggle(const QString& id);
    // Hands the draft to the model's `savePlaylist`, when it can be saved.
    Q_INVOKABLE void save();

signals:
    void initialChanged();
    // The name, interval or shuffle flag, or what Save depends on.
    void changed();
    void idsChanged();

private:
    void setIds(playlistDraft::Ids ids);
    void refreshCells();

    QVariant initial_;
    std::string initialName_;
    WallpaperPlaylist draft_{"", "", {}, WallpaperPlaylist::minimumInterval, false};
    QStringList ids_;
    ValueListModel* cells_;
};

}  // namespace vividra
