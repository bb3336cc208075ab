#pragma once
// A list of wallpapers for the views (the Explore results, the search results, the
// carousel, a rail, the Library), updated by diff keyed by id. Besides the record's
// fields each row carries the per-wallpaper answers the views bind (favourite, applied,
// can remove download, preview available, busy), worked out when first read and
// refreshed when the model announces a change behind them: only rows whose answer was
// read and changed announce it, for its role only. A sheet's list also marks the rows of
// the ids its owner gives (`selected`).

#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Lists/KeyedListModel.hpp"

namespace vividra {

// The answers about one wallpaper that follow the model's state.
struct WallpaperStatusFlags {
    bool favorite = false;
    bool applied = false;
    bool previewAvailable = false;
    bool busy = false;
    bool operator==(const WallpaperStatusFlags&) const = default;
};

namespace wallpaperStatus {
// Computed with the model's own questions; `applied` is asked only for ids that some
// display is assigned (no other can be applied).
WallpaperStatusFlags flags(const AppModel& model, const Wallpaper& wallpaper);
}  // namespace wallpaperStatus

class WallpaperListModel : public KeyedListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KeyRole,
        TitleRole,
        CreatorRole,
        CategoryRole,
        DurationTextRole,
        ResolutionRole,
        SizeTextRole,
        DownloadsRole,
        LikesRole,
        IsVideoRole,
        IsImportedRole,
        PosterURLRole,
        WallpaperRole,
        FavoriteRole,
        AppliedRole,
        CanRemoveDownloadRole,
        PreviewAvailableRole,
        BusyRole,
        SelectedRole,
    };

    // The list the rows show, read without a copy: it must stay valid until the next
    // `refresh` (the model's own list, or one the owner keeps).
    using Source = std::function<const std::vector<Wallpaper>&()>;

    WallpaperListModel(AppModel& model, Source source, QObject* parent = nullptr);

    // Follows the source again by diff: call it after each change of the source.
    void refresh();
    const Wallpaper& wallpaperAt(int row) const { return source_()[rows_[static_cast<std::size_t>(row)].index]; }
    // The row of an id, or -1.
    Q_INVOKABLE int indexOf(const QString& id) const;
    // The id of a row, or "" outside the list.
    Q_INVOKABLE QString idAt(int row) const;
    // Marks the rows of these ids (role `selected`) and no other; only rows whose mark
    // changed announce it.
    void setMarked(std::set<std::string> ids);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // A row holds its wallpaper's place in the source and the hash of its record, which
    // tells a changed record without a copy of it.
    // The place of a row that the update in progress removes.
    static constexpr std::size_t goneIndex = static_cast<std::size_t>(-1);
    struct Row {
        std::string id;
        std::size_t index = 0;
        std::size_t recordHash = 0;
        // None until a view reads an answer.
        mutable std::optional<WallpaperStatusFlags> status;
        bool marked = false;
        bool operator==(const Row& other) const { return recordHash == other.recordHash; }
    };
    // The answers of a row, worked out on first use.
    const WallpaperStatusFlags& statusAt(int row) const;
    // Recomputes the answers read so far and announces those that changed.
    void refreshStatus();
    // Announces a role of every row (answers computed when asked).
    void announceAll(const QList<int>& roles);

    AppModel& model_;
    Source source_;
    std::vector<Row> rows_;
    std::set<std::string> marked_;
};

}  // namespace vividra
