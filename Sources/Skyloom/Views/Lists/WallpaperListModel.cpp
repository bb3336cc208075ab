// A list of wallpapers with the answers the views bind.
#include "Skyloom/Views/Lists/WallpaperListModel.hpp"


namespace vividra {

WallpaperStatusFlags wallpaperStatus::flags(const AppModel& model, const Wallpaper& wallpaper) {
    const std::string id = wallpaper.id();
    WallpaperStatusFlags flags;
    // Membership in the persisted favourites set, by id.
    flags.favorite = model.state().favorites.contains(id);
    flags.previewAvailable = model.availablePreviews().contains(id);
    // Only the one wallpaper being applied right now is busy.
    flags.busy = model.applyingID() == id;
    // The model is asked about `applied` only once some display is assigned this id; otherwise the
    // flag stays false. The loop breaks at the first match, so isApplied runs at most once.
    for (const auto& [display, assigned] : model.state().assignments) {
        if (assigned == id) {
            flags.applied = model.isApplied(wallpaper);
            break;
        }
    }
    return flags;
}

WallpaperListModel::WallpaperListModel(AppModel& model, Source source, QObject* parent)
    : KeyedListModel(parent), model_(model), source_(std::move(source)) {
    // Each change behind the cached answers goes to refreshStatus, which recomputes only the
    // answers already read.
    for (const auto signal : {&AppModel::persistentStateChanged, &AppModel::availablePreviewsChanged,
                              &AppModel::applyingIDChanged, &AppModel::displaysChanged,
                              &AppModel::targetDisplayChanged, &AppModel::nativeDesktopDisplaysChanged})
        connect(&model_, signal, this, &WallpaperListModel::refreshStatus);
    // Whether a download can go is a file's presence: asked when shown, announced when
    // the downloads or the catalogue's names of them change.
    for (const auto signal : {&AppModel::downloadedChanged, &AppModel::deliveryManifestChanged,
                              &AppModel::libraryRevisionChanged})
        connect(&model_, signal, this, [this] { announceAll({CanRemoveDownloadRole}); });
    // Poster URLs are computed on each read, so announcing the role for every row is enough. A
    // manifest change therefore announces two roles, in two separate signals.
    connect(&model_, &AppModel::deliveryManifestChanged, this, [this] { announceAll({PosterURLRole}); });
}

void WallpaperListModel::refresh() {
    // The source's list is read by reference, and rows keep only positions into it, so it must not
    // change until the next refresh.
    const std::vector<Wallpaper>& wallpapers = source_();
    std::vector<Row> next;
    next.reserve(wallpapers.size());
    for (std::size_t index = 0; index < wallpapers.size(); ++index) {
        const Wallpaper& wallpaper = wallpapers[index];
        // Each new row starts without answers. Row equality compares only recordHash, so a record
        // whose hash is unchanged counts as unchanged.
        Row& row = next.emplace_back(Row{wallpaper.id(), index, std::hash<Wallpaper>()(wallpaper), std::nullopt});
        // The mark is taken from the current marked set so that it survives a refresh; an empty
        // set skips the lookup.
        row.marked = !marked_.empty() && marked_.contains(row.id);
    }
    // Only record roles are announced for a changed record. Answer roles and SelectedRole are
    // announced by refreshStatus, announceAll and setMarked instead.
    static const QList<int> recordRoles{KeyRole,        TitleRole,     CreatorRole,   CategoryRole,
                                        DurationTextRole, ResolutionRole, SizeTextRole, DownloadsRole,
                                        LikesRole,      IsVideoRole,   IsImportedRole, PosterURLRole,
                                        WallpaperRole};
    // A row that stays reads its record at its new place from the first signal of the
    // update on (a view may read any row while it handles one); a row that goes reads
    // nothing. It keeps its answers: every change behind them was announced and refreshed
    // them already.
    update(rows_, std::move(next), [](const Row& row) { return row.id; }, recordRoles,
           [](Row& row, const Row* match) { row.index = match ? match->index : goneIndex; });
}

QString WallpaperListModel::idAt(int row) const {
    // A row outside 0 to size-1 gives an empty string, which QML sees as "".
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return qtText(rows_[static_cast<std::size_t>(row)].id);
}

int WallpaperListModel::indexOf(const QString& id) const {
    const std::string wanted = id.toStdString();
    // A linear scan that returns the first row with this id, or -1 if none has it.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].id == wanted) return static_cast<int>(row);
    }
    return -1;
}

void WallpaperListModel::setMarked(std::set<std::string> ids) {
    // Ids with no row are kept as well, so they mark their rows once a later refresh brings those
    // rows in.
    marked_ = std::move(ids);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const bool marked = marked_.contains(rows_[row].id);
        // std::exchange stores the new mark and returns the old one. A row whose mark is unchanged
        // emits nothing.
        if (std::exchange(rows_[row].marked, marked) == marked) continue;
        const QModelIndex changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed, {SelectedRole});
    }
}

const WallpaperStatusFlags& WallpaperListModel::statusAt(int row) const {
    // There is no bounds check, so row must be valid. status is mutable so that this const read
    // can fill the cache on first use.
    std::optional<WallpaperStatusFlags>& status = rows_[static_cast<std::size_t>(row)].status;
    if (!status) status = wallpaperStatus::flags(model_, wallpaperAt(row));
    return *status;
}

void WallpaperListModel::refreshStatus() {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // Answers never asked for are worked out when first asked.
        if (!rows_[row].status) continue;
        const WallpaperStatusFlags next = wallpaperStatus::flags(model_, wallpaperAt(static_cast<int>(row)));
        // std::exchange stores the new answers and hands back the cached ones for comparison.
        const WallpaperStatusFlags before = *std::exchange(rows_[row].status, next);
        if (next == before) continue;
        // Only the flags that differ are announced; if only the favourite flipped, the roles are
        // just {FavoriteRole}.
        QList<int> roles;
        if (next.favorite != before.favorite) roles.append(FavoriteRole);
        if (next.applied != before.applied) roles.append(AppliedRole);
        if (next.previewAvailable != before.previewAvailable) roles.append(PreviewAvailableRole);
        if (next.busy != before.busy) roles.append(BusyRole);
        const QModelIndex changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed, roles);
    }
}

void WallpaperListModel::announceAll(const QList<int>& roles) {
    // Without this guard an empty list would build index(-1) as the end of the range.
    if (rows_.empty()) return;
    emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), roles);
}

int WallpaperListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WallpaperListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // A row that the update in progress removes has no record to read, so every role is empty.
    if (row.index == goneIndex) return {};
    const Wallpaper& wallpaper = wallpaperAt(index.row());
    switch (role) {
    case IdRole: return qtText(row.id);
    // The numeric key is handed to QML as decimal text.
    case KeyRole: return QString::number(wallpaper.key);
    // The display role falls through to the title.
    case Qt::DisplayRole:
    case TitleRole: return qtText(wallpaper.title);
    case CreatorRole: return qtText(wallpaper.creator);
    case CategoryRole: return qtText(wallpaper.category());
    case DurationTextRole: return qtText(wallpaper.durationText());
    case ResolutionRole: return qtText(wallpaper.resolution());
    case SizeTextRole: return qtText(wallpaper.sizeText());
    // Counts are handed over as double.
    case DownloadsRole: return static_cast<double>(wallpaper.downloads);
    case LikesRole: return static_cast<double>(wallpaper.likes);
    case IsVideoRole: return wallpaper.isVideo();
    case IsImportedRole: return wallpaper.isImported();
    // Read fresh on each call rather than cached, which is why the constructor announces this role
    // for every row.
    case PosterURLRole: return model_.posterURL(wallpaper);
    case WallpaperRole: return QVariant::fromValue(WallpaperValue(wallpaper));
    // Each answer role fills the row's cache on first read, so refreshStatus only tracks what a
    // view has asked for.
    case FavoriteRole: return statusAt(index.row()).favorite;
    case AppliedRole: return statusAt(index.row()).applied;
    // Computed on each read, like the poster URL.
    case CanRemoveDownloadRole: return model_.canRemoveDownload(wallpaper);
    case PreviewAvailableRole: return statusAt(index.row()).previewAvailable;
    case BusyRole: return statusAt(index.row()).busy;
    case SelectedRole: return row.marked;
    default: return {};
    }
}

QHash<int, QByteArray> WallpaperListModel::roleNames() const {
    // IdRole is exposed as `wallpaperId`, not `id`.
    return {{IdRole, "wallpaperId"},
            {KeyRole, "key"},
            {TitleRole, "title"},
            {CreatorRole, "creator"},
            {CategoryRole, "category"},
            {DurationTextRole, "durationText"},
            {ResolutionRole, "resolution"},
            {SizeTextRole, "sizeText"},
            {DownloadsRole, "downloads"},
            {LikesRole, "likes"},
            {IsVideoRole, "isVideo"},
            {IsImportedRole, "isImported"},
            {PosterURLRole, "posterURL"},
            {WallpaperRole, "wallpaper"},
            {FavoriteRole, "favorite"},
            {AppliedRole, "applied"},
            {CanRemoveDownloadRole, "canRemoveDownload"},
            {PreviewAvailableRole, "previewAvailable"},
            {BusyRole, "busy"},
            {SelectedRole, "selected"}};
}

}  // namespace vividra
