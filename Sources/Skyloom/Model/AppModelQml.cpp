// The model's QML face: its properties as Qt types and the views' actions by id. Every
// setter hands the std value to the model's own setter, so publication and follow-ups
// are the same whichever side writes.
#include <QJSEngine>
#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {
namespace {

// The stored playlist with the id, if any.
const WallpaperPlaylist* findPlaylist(const PersistentState& state, const QString& id) {
    // Compares ids as std strings, and the first match wins, so a duplicated id resolves to the
    // earlier entry.
    for (const auto& playlist : state.playlists) {
        if (playlist.id == stdText(id)) return &playlist;
    }
    return nullptr;
}

}  // namespace

// QML's singleton factory hands back the model that the engine carries in qmlInstanceProperty
// instead of making one, and stops the process when there is none. CppOwnership keeps the JS
// engine from deleting a model it did not create.
AppModel* AppModel::create(QQmlEngine* engine, QJSEngine*) {
    auto* model = qobject_cast<AppModel*>(engine->property(qmlInstanceProperty).value<QObject*>());
    if (model == nullptr) qFatal("the QML engine shows no application model: attach one through a ViewContext");
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

// Enumerations cross to QML as their raw text. A text that names no case is ignored, so the page
// stays as it was.
QString AppModel::qmlPage() const { return QString::fromUtf8(rawValue(page_)); }
void AppModel::setQmlPage(const QString& value) {
    if (const auto page = fromRawValue<Page>(stdText(value))) setPage(*page);
}
// An optional record becomes a QVariant holding its value wrapper, or an empty QVariant for none;
// the setter converts back the same way.
QVariant AppModel::qmlSelection() const { return qtOptionalValue<WallpaperValue>(selection_); }
void AppModel::setQmlSelection(const QVariant& value) { setSelection(stdOptionalRecord<WallpaperValue, Wallpaper>(value)); }
QString AppModel::qmlSearchText() const { return qtText(searchText_); }
void AppModel::setQmlSearchText(const QString& value) { setSearchText(stdText(value)); }
QVariantList AppModel::qmlSearchResults() const { return qtValues<WallpaperValue>(searchResults_); }
void AppModel::setQmlSearchResults(const QVariantList& value) {
    setSearchResults(stdRecords<WallpaperValue, Wallpaper>(value));
}
QStringList AppModel::qmlAvailablePreviews() const { return qtTexts(availablePreviews_); }
void AppModel::setQmlAvailablePreviews(const QStringList& value) { setAvailablePreviews(stdTextSet(value)); }
CatalogQueryValue AppModel::qmlQuery() const { return CatalogQueryValue(query_); }
void AppModel::setQmlQuery(const CatalogQueryValue& value) { setQuery(value.record()); }
QVariantList AppModel::qmlResults() const { return qtValues<WallpaperValue>(results_); }
void AppModel::setQmlResults(const QVariantList& value) { setResults(stdRecords<WallpaperValue, Wallpaper>(value)); }
// The whole persistent state crosses as one value, and a write from QML goes through setState like
// every change made in C++.
StateValue AppModel::qmlState() const { return StateValue(state_); }
void AppModel::setQmlState(const StateValue& value) { setState(value.record()); }
QStringList AppModel::qmlDownloaded() const { return qtTexts(downloaded_); }
void AppModel::setQmlDownloaded(const QStringList& value) { setDownloaded(stdTextSet(value)); }
QString AppModel::qmlLibrarySection() const { return QString::fromUtf8(rawValue(librarySection_)); }
void AppModel::setQmlLibrarySection(const QString& value) {
    if (const auto section = fromRawValue<LibrarySection>(stdText(value))) setLibrarySection(*section);
}
QVariant AppModel::qmlPicker() const { return qtOptionalValue<PickerValue>(picker_); }
void AppModel::setQmlPicker(const QVariant& value) {
    setPicker(stdOptionalRecord<PickerValue, WallpaperPickerRequest>(value));
}
QVariant AppModel::qmlEditingPlaylist() const { return qtOptionalValue<PlaylistValue>(editingPlaylist_); }
void AppModel::setQmlEditingPlaylist(const QVariant& value) {
    setEditingPlaylist(stdOptionalRecord<PlaylistValue, WallpaperPlaylist>(value));
}
QVariant AppModel::qmlMessage() const { return qtOptionalValue<UserMessageValue>(message_); }
void AppModel::setQmlMessage(const QVariant& value) { setMessage(stdOptionalRecord<UserMessageValue, UserMessage>(value)); }
QVariant AppModel::qmlToast() const { return qtOptional(toast_); }
void AppModel::setQmlToast(const QVariant& value) { setToast(stdOptional(value)); }
QVariant AppModel::qmlOperation() const { return qtOptional(operation_); }
// An operation text written from QML goes through setOperation too, so endProgress compares
// against whatever text is current.
void AppModel::setQmlOperation(const QVariant& value) { setOperation(stdOptional(value)); }
QVariant AppModel::qmlApplyingID() const { return qtOptional(applyingID_); }
void AppModel::setQmlApplyingID(const QVariant& value) { setApplyingID(stdOptional(value)); }
QVariantList AppModel::qmlDisplays() const { return qtValues<DisplayValue>(displays_); }
void AppModel::setQmlDisplays(const QVariantList& value) {
    setDisplays(stdRecords<DisplayValue, platform::DisplayScreen>(value));
}
QString AppModel::qmlTargetDisplay() const { return qtText(targetDisplay_); }
void AppModel::setQmlTargetDisplay(const QString& value) { setTargetDisplay(stdText(value)); }
QVariant AppModel::qmlAvailableUpdate() const { return qtOptionalValue<ReleaseValue>(availableUpdate_); }
void AppModel::setQmlAvailableUpdate(const QVariant& value) {
    setAvailableUpdate(stdOptionalRecord<ReleaseValue, AppUpdateFeed::Release>(value));
}
QVariantList AppModel::qmlCatalog() const { return qtValues<WallpaperValue>(catalog_); }
void AppModel::setQmlCatalog(const QVariantList& value) { setCatalog(stdRecords<WallpaperValue, Wallpaper>(value)); }
QVariantList AppModel::qmlCategories() const { return qtValues<CategoryValue>(categories_); }
void AppModel::setQmlCategories(const QVariantList& value) {
    setCategories(stdRecords<CategoryValue, WallpaperCategory>(value));
}
QStringList AppModel::qmlNativeDesktopDisplays() const { return qtTexts(nativeDesktopDisplays_); }
void AppModel::setQmlNativeDesktopDisplays(const QStringList& value) { setNativeDesktopDisplays(stdTextSet(value)); }
QVariantList AppModel::qmlAllWallpapers() const { return qtValues<WallpaperValue>(allWallpapers_); }
void AppModel::setQmlAllWallpapers(const QVariantList& value) {
    setAllWallpapers(stdRecords<WallpaperValue, Wallpaper>(value));
}
QVariantList AppModel::qmlFreshWallpapers() const { return qtValues<WallpaperValue>(freshWallpapers_); }
void AppModel::setQmlFreshWallpapers(const QVariantList& value) {
    setFreshWallpapers(stdRecords<WallpaperValue, Wallpaper>(value));
}
QVariantList AppModel::qmlMostDownloaded() const { return qtValues<WallpaperValue>(mostDownloaded_); }
void AppModel::setQmlMostDownloaded(const QVariantList& value) {
    setMostDownloaded(stdRecords<WallpaperValue, Wallpaper>(value));
}
QVariantList AppModel::qmlLibraryItems() const { return qtValues<WallpaperValue>(libraryItems_); }
void AppModel::setQmlLibraryItems(const QVariantList& value) {
    setLibraryItems(stdRecords<WallpaperValue, Wallpaper>(value));
}
QStringList AppModel::qmlReclaimableDownloads() const { return qtTexts(reclaimableDownloads_); }
void AppModel::setQmlReclaimableDownloads(const QStringList& value) { setReclaimableDownloads(stdTextList(value)); }

// An unknown id gives an empty QVariant.
QVariant AppModel::wallpaperValue(const QString& id) const {
    return qtOptionalValue<WallpaperValue>(wallpaper(stdText(id)));
}

// Each action by id looks the wallpaper up first; an unknown id does nothing.
void AppModel::open(const QString& id) {
    if (auto found = wallpaper(stdText(id))) open(std::move(*found));
}

void AppModel::toggleFavorite(const QString& id) {
    if (const auto found = wallpaper(stdText(id))) toggleFavorite(*found);
}

void AppModel::apply(const QString& id, const QVariant& target) {
    // An undefined target becomes no target. The QML path passes true as the last argument, where
    // the playlist's own applies pass false.
    if (const auto found = wallpaper(stdText(id))) apply(*found, stdOptional(target), true);
}

void AppModel::remove(const QString& id) {
    // An empty id asks remove with no wallpaper, while a non-empty id that is not found does
    // nothing.
    if (id.isEmpty()) return remove(std::optional<Wallpaper>());
    if (const auto found = wallpaper(stdText(id))) remove(std::optional(*found));
}

void AppModel::exportOriginal(const QString& id) {
    if (const auto found = wallpaper(stdText(id))) exportOriginal(*found);
}

void AppModel::prepareLockScreen(const QString& id) {
    if (const auto found = wallpaper(stdText(id))) prepareLockScreen(*found);
}

void AppModel::removeDownload(const QString& id) {
    if (const auto found = wallpaper(stdText(id))) removeDownload(*found);
}

void AppModel::addToPlaylist(const QString& id, const QString& playlistID) {
    const auto found = wallpaper(stdText(id));
    if (!found) return;
    // Both the wallpaper and the playlist must exist. The playlist is copied into the by-value
    // parameter before savePlaylist replaces the state it points into.
    if (const auto* playlist = findPlaylist(state_, playlistID)) addToPlaylist(*found, *playlist);
}

// Unknown ids are skipped before the limit is applied, so it counts found wallpapers: ids [a, x,
// b] with x unknown and limit 2 fetch a and b. A negative limit becomes 0, which fetches nothing.
void AppModel::prefetchPosters(const QStringList& ids, int limit) {
    std::vector<Wallpaper> items;
    for (const QString& id : ids) {
        if (const Wallpaper* found = findWallpaper(stdText(id))) items.push_back(*found);
    }
    prefetchPosters(items, static_cast<std::size_t>(std::max(limit, 0)));
}

QVariantList AppModel::similarTo(const QString& id) const {
    const auto found = wallpaper(stdText(id));
    // An unknown id gives an empty list.
    return found ? qtValues<WallpaperValue>(similar(*found)) : QVariantList();
}

void AppModel::commitPicker(const QStringList& chosen) {
    // A copy, because the commit may replace picker_ while it runs.
    const OptionalPicker request = picker_;
    if (!request) return;
    // A request without a commit callback only closes.
    if (request->commit) request->commit(stdTextSet(chosen));
    // The commit may have opened another request: only this one closes.
    if (picker_ && picker_->id == request->id) setPicker(std::nullopt);
}

void AppModel::savePlaylist(const QVariant& playlist) {
    // A variant that converts to no playlist is ignored.
    if (const auto record = stdOptionalRecord<PlaylistValue, WallpaperPlaylist>(playlist)) savePlaylist(*record);
}

void AppModel::startPlaylist(const QString& playlistID) {
    // The found entry lives in state_; the by-value parameter copies it before beginPlaylist
    // replaces the state.
    if (const auto* found = findPlaylist(state_, playlistID)) startPlaylist(*found);
}

void AppModel::deletePlaylist(const QString& playlistID) {
    // The copy also outlives the erase that removes the entry it came from.
    if (const auto* found = findPlaylist(state_, playlistID)) deletePlaylist(*found);
}

void AppModel::editPlaylist(const QString& playlistID) {
    if (const auto* found = findPlaylist(state_, playlistID)) setEditingPlaylist(*found);
}

void AppModel::enableSchedule(const QString& mode, bool enabled) {
    // Only the dayNight and appearance modes pass; an unknown text, none or playlist is dropped.
    const auto found = fromRawValue<AutomationMode>(stdText(mode));
    if (found == AutomationMode::dayNight || found == AutomationMode::appearance) enableSchedule(*found, enabled);
}

void AppModel::pickSchedule(const QString& slot) {
    // Only the four slot names pass; any other text is dropped.
    if (slot == "Day" || slot == "Night" || slot == "Light" || slot == "Dark") pickSchedule(stdText(slot));
}

QString AppModel::qmlAutomation() const { return QString::fromUtf8(rawValue(state_.automation)); }
// An unset slot reads as an undefined QVariant.
QVariant AppModel::qmlDayID() const { return qtOptional(state_.settings.dayID); }
QVariant AppModel::qmlNightID() const { return qtOptional(state_.settings.nightID); }
QVariant AppModel::qmlLightID() const { return qtOptional(state_.settings.lightID); }
QVariant AppModel::qmlDarkID() const { return qtOptional(state_.settings.darkID); }

// Only the mode changes here. activePlaylist and the playlist countdown stay as they are, unlike
// in stopAutomation and beginPlaylist.
void AppModel::setQmlAutomation(const QString& mode) {
    const auto found = fromRawValue<AutomationMode>(stdText(mode));
    if (!found) return;
    PersistentState next = state_;
    next.automation = *found;
    setState(std::move(next));
}

namespace {
// One of the settings' four slot ids, written from QML (undefined clears it).
void writeSlot(AppModel& model, std::optional<std::string> AppSettings::*slot, const QVariant& id) {
    // The whole state is copied so that the slot change is one assignment and one save.
    PersistentState next = model.state();
    next.settings.*slot = stdOptional(id);
    model.setState(std::move(next));
}
} // namespace

void AppModel::setQmlDayID(const QVariant& id) { writeSlot(*this, &AppSettings::dayID, id); }
void AppModel::setQmlNightID(const QVariant& id) { writeSlot(*this, &AppSettings::nightID, id); }
void AppModel::setQmlLightID(const QVariant& id) { writeSlot(*this, &AppSettings::lightID, id); }
void AppModel::setQmlDarkID(const QVariant& id) { writeSlot(*this, &AppSettings::darkID, id); }

void AppModel::setQmlDayMinute(qint64 minute) {
    // One assignment of the state (its save step), then the automation looks again at once.
    PersistentState next = state_;
    next.settings.dayMinute = minute;
    setState(std::move(next));
    tick(true);
}

void AppModel::setQmlNightMinute(qint64 minute) {
    PersistentState next = state_;
    next.settings.nightMinute = minute;
    // Same order as the day minute: save first, then an immediate tick on the new time.
    setState(std::move(next));
    tick(true);
}

// Runs the first home rail with the id. A rail with no heading action, or an id on no rail, does
// nothing.
void AppModel::runHeadingAction(const QString& railID) {
    for (const auto& rail : homeRails_) {
        if (rail.id() != stdText(railID)) continue;
        if (const auto action = headingAction(rail)) action();
        return;
    }
}

void AppModel::setRail(const QString& railID, bool visible) {
    // Searches customizableRails() rather than homeRails_, which runHeadingAction uses.
    for (const CustomizableRail& entry : customizableRails()) {
        if (entry.rail.id() == stdText(railID)) return setRail(entry.rail, visible);
    }
}

void AppModel::moveRail(const QString& railID, int offset) {
    // The offset goes through unchanged; moveRail(rail, offset) handles its range.
    for (const CustomizableRail& entry : customizableRails()) {
        if (entry.rail.id() == stdText(railID)) return moveRail(entry.rail, offset);
    }
}

// The window callbacks may be unset, and then these do nothing.
void AppModel::openSettings() {
    if (showSettings_) showSettings_();
}

void AppModel::openMainWindow() {
    if (showMainWindow_) showMainWindow_();
}

// An empty QUrl means the name is not a regular file under resourceRoot_. The error_code overload
// reports a failed check as false instead of throwing.
QUrl AppModel::resourceURL(const QString& name) const {
    const std::filesystem::path file = resourceRoot_ / name.toStdString();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return {};
    return QUrl::fromLocalFile(QString::fromStdString(file.string()));
}

bool AppModel::importURL(const QUrl& file) {
    // A remote URL is refused, and false tells the caller that no import started.
    if (!file.isLocalFile()) return false;
    // Kept nowhere: it runs to its end, reporting through the progress strip, toast and alert.
    importURLs({std::filesystem::path(file.toLocalFile().toStdString())});
    return true;
}

}  // namespace vividra
