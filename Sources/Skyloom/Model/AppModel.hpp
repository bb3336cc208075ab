#pragma once
// The application's one central model: a QObject on the main thread that owns the user's
// persistent state and every value the views show, and publishes each as a property.

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/System/LoginItem.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Model/HomeRailContent.hpp"
#include "Skyloom/Platform/Appearance.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "Skyloom/Platform/Dialogs.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "Skyloom/Model/ModelTypes.hpp"
#include "Skyloom/Model/ModelValues.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"
#include "WallpaperCore/Catalog/HomeLayout.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Diagnostics/Telemetry.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"
#include "WallpaperCore/Policies/PrefetchQueue.hpp"
#include "WallpaperCore/Records/PersistentState.hpp"
#include "WallpaperCore/Records/StateChanges.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/Search/CatalogIndex.hpp"
#include "WallpaperCore/Search/CatalogQuery.hpp"

class QQmlEngine;
class QJSEngine;

namespace vividra {

// The value types of the model's properties, named so that the property declarations
// below hold no commas.
using WallpaperList = std::vector<Wallpaper>;
using OptionalWallpaper = std::optional<Wallpaper>;
using IDSet = std::set<std::string>;  // wallpaper ids or display keys
using IDList = std::vector<std::string>;
using IDListMap = std::map<std::string, std::vector<std::string>>;
using OptionalText = std::optional<std::string>;
using OptionalMessage = std::optional<UserMessage>;
using OptionalPicker = std::optional<WallpaperPickerRequest>;
using OptionalPlaylist = std::optional<WallpaperPlaylist>;
using OptionalManifest = std::optional<MediaManifest>;
using OptionalRelease = std::optional<AppUpdateFeed::Release>;
using CategoryList = std::vector<WallpaperCategory>;
using CuratedSectionList = std::vector<CuratedSection>;
using ScreenList = std::vector<platform::DisplayScreen>;
using Callback = std::function<void()>;

// What the model takes from the machine; each unset member means the process's own.
struct AppModelEnvironment {
    // Runs the toast's clearing and the automation timer: the main-thread scheduler.
    platform::Scheduler* scheduler = nullptr;
    // Info.plist values (review and on-demand builds): the running bundle.
    const platform::AppBundle* bundle = nullptr;
    // The command line read by the run-mode flags: the application's arguments.
    std::optional<std::vector<std::string>> arguments;
    // The store of the legacy settings moved into the state: the standard one.
    platform::UserDefaults* defaults = nullptr;
    // Makes the desktop engine on its still-image folder: the engine on the Linux desktop.
    std::function<std::unique_ptr<DesktopEngine>(const std::filesystem::path& stillDirectory)> makeEngine;
    // The extension container's Documents folder: the user's own.
    std::optional<std::filesystem::path> extensionDocuments;
    // The application's login item: its autostart entry.
    platform::LoginItem* loginItem = nullptr;
    // The user's Application Support folder, which holds the default data folder.
    std::optional<std::filesystem::path> applicationSupport;
    // The time of the playlist countdown, of the day/night schedule (read in the local time
    // zone) and of the update check's daily rule: the system clock.
    const platform::Clock* clock = nullptr;
    // The light or dark appearance the appearance schedule follows: the desktop portal's.
    platform::Appearance* appearance = nullptr;
    // Questions put to the user (the confirmation of downloading everything, the panels
    // that choose files to import, a place to export to and the library folder): modal
    // message boxes and Qt's file dialogs. Headless runs pass their own answers.
    platform::Dialogs* dialogs = nullptr;
    // The key that checks the catalogue and the update feed: the built-in one.
    std::optional<std::vector<std::uint8_t>> publicKey;
    // Authorities trusted by the model's own requests to the delivery service (the
    // catalogue, the update feed) in place of the system's store: none.
    std::optional<std::filesystem::path> certificateAuthorities;
    // Whether a file exists at a path: asked for the desktop's default background when a
    // removal has no remembered picture to give back. The file system's answer.
    std::function<bool(const std::string&)> fileExists;
    // What selecting in the system wallpaper store reaches (the store's home folder, the
    // agent's restart tool, clock and scheduler): the system's.
    std::optional<NativeDesktopService::Environment> nativeDesktop;
    // What deploying and registering the extension reach (the bundle, the registration
    // tool, clock and scheduler): the system's.
    std::optional<LockScreenService::Environment> lockScreen;
};

// Lives on the main thread; every member is read, written and called there only.
//
// Publication: a property's change signal is emitted only when a set stores a value that
// differs from the held one (screens and handles by identity), except `query`,
// `message`, `picker`, `deliveryManifest`, `searchIndex`, `categories`, `homeRails` and
// the three callbacks, which signal on every set. A set's follow-up (listed at the
// setter) runs whether or not it signalled.
class AppModel final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppModel)
    QML_SINGLETON
    // The QML face: every property below is of a Qt type under the model's own name (a
    // record is a value of ModelValues.hpp, a list a QVariantList of them, none is
    // undefined); the C++ accessors of the same names keep the std types. Properties that
    // only C++ reads (the catalogue document, the search index, the rails, the curated
    // sections and the shell's callbacks) keep their record types.
    Q_PROPERTY(QString page READ qmlPage WRITE setQmlPage NOTIFY pageChanged)
    Q_PROPERTY(QVariant selection READ qmlSelection WRITE setQmlSelection NOTIFY selectionChanged)
    Q_PROPERTY(int heroIndex READ heroIndex WRITE setHeroIndex NOTIFY heroIndexChanged)
    Q_PROPERTY(bool searchVisible READ searchVisible WRITE setSearchVisible NOTIFY searchVisibleChanged)
    Q_PROPERTY(QString searchText READ qmlSearchText WRITE setQmlSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QVariantList searchResults READ qmlSearchResults WRITE setQmlSearchResults NOTIFY searchResultsChanged)
    Q_PROPERTY(bool returnToSearch READ returnToSearch WRITE setReturnToSearch NOTIFY returnToSearchChanged)
    Q_PROPERTY(bool creatingPlaylist READ creatingPlaylist WRITE setCreatingPlaylist NOTIFY creatingPlaylistChanged)
    Q_PROPERTY(QStringList availablePreviews READ qmlAvailablePreviews WRITE setQmlAvailablePreviews NOTIFY availablePreviewsChanged)
    Q_PROPERTY(vividra::CatalogQueryValue query READ qmlQuery WRITE setQmlQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList results READ qmlResults WRITE setQmlResults NOTIFY resultsChanged)
    Q_PROPERTY(vividra::StateValue state READ qmlState WRITE setQmlState NOTIFY persistentStateChanged)
    Q_PROPERTY(QStringList downloaded READ qmlDownloaded WRITE setQmlDownloaded NOTIFY downloadedChanged)
    Q_PROPERTY(QString librarySection READ qmlLibrarySection WRITE setQmlLibrarySection NOTIFY librarySectionChanged)
    Q_PROPERTY(QVariant picker READ qmlPicker WRITE setQmlPicker NOTIFY pickerChanged)
    Q_PROPERTY(QVariant editingPlaylist READ qmlEditingPlaylist WRITE setQmlEditingPlaylist NOTIFY editingPlaylistChanged)
    Q_PROPERTY(QVariant message READ qmlMessage WRITE setQmlMessage NOTIFY messageChanged)
    Q_PROPERTY(QVariant toast READ qmlToast WRITE setQmlToast NOTIFY toastChanged)
    Q_PROPERTY(QVariant operation READ qmlOperation WRITE setQmlOperation NOTIFY operationChanged)
    Q_PROPERTY(QVariant applyingID READ qmlApplyingID WRITE setQmlApplyingID NOTIFY applyingIDChanged)
    Q_PROPERTY(bool manuallyPaused READ manuallyPaused WRITE setManuallyPaused NOTIFY manuallyPausedChanged)
    Q_PROPERTY(bool browserVisible READ browserVisible WRITE setBrowserVisible NOTIFY browserVisibleChanged)
    Q_PROPERTY(QVariantList displays READ qmlDisplays WRITE setQmlDisplays NOTIFY displaysChanged)
    Q_PROPERTY(QString targetDisplay READ qmlTargetDisplay WRITE setQmlTargetDisplay NOTIFY targetDisplayChanged)
    Q_PROPERTY(bool loginEnabled READ loginEnabled WRITE setLoginEnabled NOTIFY loginEnabledChanged)
    Q_PROPERTY(int libraryRevision READ libraryRevision WRITE setLibraryRevision NOTIFY libraryRevisionChanged)
    Q_PROPERTY(vividra::OptionalManifest deliveryManifest READ deliveryManifest WRITE setDeliveryManifest NOTIFY deliveryManifestChanged)
    Q_PROPERTY(QVariant availableUpdate READ qmlAvailableUpdate WRITE setQmlAvailableUpdate NOTIFY availableUpdateChanged)
    Q_PROPERTY(qint64 storageOriginalBytes READ storageOriginalBytes WRITE setStorageOriginalBytes NOTIFY storageOriginalBytesChanged)
    Q_PROPERTY(qint64 storageCacheBytes READ storageCacheBytes WRITE setStorageCacheBytes NOTIFY storageCacheBytesChanged)
    Q_PROPERTY(QVariantList catalog READ qmlCatalog WRITE setQmlCatalog NOTIFY catalogWallpapersChanged)
    Q_PROPERTY(QVariantList categories READ qmlCategories WRITE setQmlCategories NOTIFY categoriesChanged)
    Q_PROPERTY(QStringList nativeDesktopDisplays READ qmlNativeDesktopDisplays WRITE setQmlNativeDesktopDisplays NOTIFY nativeDesktopDisplaysChanged)
    Q_PROPERTY(vividra::Callback showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(vividra::Callback showMainWindow READ showMainWindow WRITE setShowMainWindow NOTIFY showMainWindowChanged)
    Q_PROPERTY(vividra::Callback menuChanged READ menuChanged WRITE setMenuChanged NOTIFY menuChangedChanged)
    Q_PROPERTY(QVariantList allWallpapers READ qmlAllWallpapers WRITE setQmlAllWallpapers NOTIFY allWallpapersChanged)
    Q_PROPERTY(vividra::CatalogIndex searchIndex READ searchIndex WRITE setSearchIndex NOTIFY searchIndexChanged)
    Q_PROPERTY(vividra::HomeRailList homeRails READ homeRails WRITE setHomeRails NOTIFY homeRailsChanged)
    Q_PROPERTY(QVariantList freshWallpapers READ qmlFreshWallpapers WRITE setQmlFreshWallpapers NOTIFY freshWallpapersChanged)
    Q_PROPERTY(QVariantList mostDownloaded READ qmlMostDownloaded WRITE setQmlMostDownloaded NOTIFY mostDownloadedChanged)
    Q_PROPERTY(vividra::CuratedSectionList curatedSections READ curatedSections WRITE setCuratedSections NOTIFY curatedSectionsChanged)
    Q_PROPERTY(QVariantList libraryItems READ qmlLibraryItems WRITE setQmlLibraryItems NOTIFY libraryItemsChanged)
    Q_PROPERTY(QStringList reclaimableDownloads READ qmlReclaimableDownloads WRITE setQmlReclaimableDownloads NOTIFY reclaimableDownloadsChanged)
    Q_PROPERTY(qint64 reclaimableBytes READ reclaimableBytes WRITE setReclaimableBytes NOTIFY reclaimableBytesChanged)
    Q_PROPERTY(bool welcomeVisible READ welcomeVisible WRITE setWelcomeVisible NOTIFY welcomeVisibleChanged)
    // The automation cards: the mode in force ("none", "playlist", "dayNight", "appearance"),
    // the four slots' wallpaper ids (undefined while absent) and the minutes of the day at
    // which the day and the night begin, as stored (a write assigns the state; a minute's
    // write then ticks; an unknown mode is ignored).
    Q_PROPERTY(QString automation READ qmlAutomation WRITE setQmlAutomation NOTIFY persistentStateChanged)
    Q_PROPERTY(QVariant dayID READ qmlDayID WRITE setQmlDayID NOTIFY persistentStateChanged)
    Q_PROPERTY(QVariant nightID READ qmlNightID WRITE setQmlNightID NOTIFY persistentStateChanged)
    Q_PROPERTY(QVariant lightID READ qmlLightID WRITE setQmlLightID NOTIFY persistentStateChanged)
    Q_PROPERTY(QVariant darkID READ qmlDarkID WRITE setQmlDarkID NOTIFY persistentStateChanged)
    Q_PROPERTY(qint64 dayMinute READ qmlDayMinute WRITE setQmlDayMinute NOTIFY persistentStateChanged)
    Q_PROPERTY(qint64 nightMinute READ qmlNightMinute WRITE setQmlNightMinute NOTIFY persistentStateChanged)
    // Settings bound by the views, stored in `state`.
    Q_PROPERTY(bool originalQuality READ originalQuality WRITE setOriginalQuality NOTIFY persistentStateChanged)
    Q_PROPERTY(qint64 downloadLimitBytes READ downloadLimitBytes WRITE setDownloadLimitBytes NOTIFY
                   persistentStateChanged)
    // The desktop playback settings of the Playback card: each write assigns the state once
    // (one save, then the engine and the system path follow).
    Q_PROPERTY(float speed READ speed WRITE setSpeed NOTIFY persistentStateChanged)
    Q_PROPERTY(bool pauseLowPower READ pauseLowPower WRITE setPauseLowPower NOTIFY persistentStateChanged)
    Q_PROPERTY(bool pauseBattery READ pauseBattery WRITE setPauseBattery NOTIFY persistentStateChanged)
    Q_PROPERTY(bool pauseFullscreen READ pauseFullscreen WRITE setPauseFullscreen NOTIFY persistentStateChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY persistentStateChanged)

public:
    using Environment = AppModelEnvironment;

    // How long a toast stays after its last change.
    static constexpr std::chrono::seconds toastDuration{4};

    // Creates the model on the main thread: chooses the data folder (`dataRoot`, else
    // SKYLOOM_DATA_DIR, else the review folder, else the default one), reads the
    // resources and the saved state, derives every list and becomes ready. Never fails:
    // problems are shown through `message` or leave a value empty.
    explicit AppModel(std::filesystem::path resourceRoot, std::optional<std::filesystem::path> dataRoot = std::nullopt,
                      Environment environment = {});
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---- Observable properties ----

    Page page() const { return page_; }
    void setPage(Page value);
    const OptionalWallpaper& selection() const { return selection_; }
    void setSelection(OptionalWallpaper value);
    int heroIndex() const { return heroIndex_; }
    void setHeroIndex(int value);
    bool searchVisible() const { return searchVisible_; }
    // Showing the panel when it was hidden counts "searches_run".
    void setSearchVisible(bool value);
    const std::string& searchText() const { return searchText_; }
    // Every set recomputes `searchResults`.
    void setSearchText(std::string value);
    const WallpaperList& searchResults() const { return searchResults_; }
    void setSearchResults(WallpaperList value);
    bool returnToSearch() const { return returnToSearch_; }
    void setReturnToSearch(bool value);
    bool creatingPlaylist() const { return creatingPlaylist_; }
    void setCreatingPlaylist(bool value);
    const IDSet& availablePreviews() const { return availablePreviews_; }
    void setAvailablePreviews(IDSet value);
    const CatalogQuery& query() const { return query_; }
    // Signals on every set; every set recomputes `results`.
    void setQuery(CatalogQuery value);
    const WallpaperList& results() const { return results_; }
    void setResults(WallpaperList value);
    const PersistentState& state() const { return state_; }
    // Once the model is ready, every set (an equal value too) runs the save step.
    void setState(PersistentState value);
    // The same as a set of `state` that changes nothing but the settings, without copying
    // or comparing the rest of the state.
    void setSettings(AppSettings value);
    // The fields the last set of `state` changed (none for an equal value; every field
    // before the first set). Observers of `state` read it to skip what the change cannot
    // affect.
    const StateChanges& stateChanges() const { return stateChanges_; }
    const IDSet& downloaded() const { return downloaded_; }
    // Every set recomputes `libraryItems`.
    void setDownloaded(IDSet value);
    LibrarySection librarySection() const { return librarySection_; }
    // Every set recomputes `libraryItems`.
    void setLibrarySection(LibrarySection value);
    const OptionalPicker& picker() const { return picker_; }
    void setPicker(OptionalPicker value);
    const OptionalPlaylist& editingPlaylist() const { return editingPlaylist_; }
    void setEditingPlaylist(OptionalPlaylist value);
    const OptionalMessage& message() const { return message_; }
    void setMessage(OptionalMessage value);
    const OptionalText& toast() const { return toast_; }
    void setToast(OptionalText value);
    const OptionalText& operation() const { return operation_; }
    void setOperation(OptionalText value);
    const OptionalText& applyingID() const { return applyingID_; }
    void setApplyingID(OptionalText value);
    bool manuallyPaused() const { return manuallyPaused_; }
    void setManuallyPaused(bool value);
    bool browserVisible() const { return browserVisible_; }
    // Every set to false cancels the poster prefetch.
    void setBrowserVisible(bool value);
    const ScreenList& displays() const { return displays_; }
    void setDisplays(ScreenList value);
    const std::string& targetDisplay() const { return targetDisplay_; }
    void setTargetDisplay(std::string value);
    bool loginEnabled() const { return loginEnabled_; }
    void setLoginEnabled(bool value);
    int libraryRevision() const { return libraryRevision_; }
    void setLibraryRevision(int value);
    const OptionalManifest& deliveryManifest() const { return deliveryManifest_; }
    void setDeliveryManifest(OptionalManifest value);
    const OptionalRelease& availableUpdate() const { return availableUpdate_; }
    void setAvailableUpdate(OptionalRelease value);
    std::int64_t storageOriginalBytes() const { return storageOriginalBytes_; }
    void setStorageOriginalBytes(std::int64_t value);
    std::int64_t storageCacheBytes() const { return storageCacheBytes_; }
    void setStorageCacheBytes(std::int64_t value);
    const WallpaperList& catalog() const { return catalog_; }
    void setCatalog(WallpaperList value);
    const CategoryList& categories() const { return categories_; }
    void setCategories(CategoryList value);
    const IDSet& nativeDesktopDisplays() const { return nativeDesktopDisplays_; }
    void setNativeDesktopDisplays(IDSet value);
    // Installed by the shell right after creation; the model calls them on the main thread.
    const Callback& showSettings() const { return showSettings_; }
    void setShowSettings(Callback value);
    const Callback& showMainWindow() const { return showMainWindow_; }
    void setShowMainWindow(Callback value);
    const Callback& menuChanged() const { return menuChanged_; }
    void setMenuChanged(Callback value);
    const WallpaperList& allWallpapers() const { return allWallpapers_; }
    void setAllWallpapers(WallpaperList value);
    const CatalogIndex& searchIndex() const { return *searchIndex_; }
    void setSearchIndex(CatalogIndex value);
    const WallpaperList& freshWallpapers() const { return freshWallpapers_; }
    void setFreshWallpapers(WallpaperList value);
    const WallpaperList& mostDownloaded() const { return mostDownloaded_; }
    void setMostDownloaded(WallpaperList value);
    const CuratedSectionList& curatedSections() const { return curatedSections_; }
    void setCuratedSections(CuratedSectionList value);
    const WallpaperList& libraryItems() const { return libraryItems_; }
    void setLibraryItems(WallpaperList value);
    const IDList& reclaimableDownloads() const { return reclaimableDownloads_; }
    void setReclaimableDownloads(IDList value);
    std::int64_t reclaimableBytes() const { return reclaimableBytes_; }
    void setReclaimableBytes(std::int64_t value);
    bool welcomeVisible() const { return welcomeVisible_; }
    void setWelcomeVisible(bool value);

    // ---- Constants, set while the model is created ----

    const CategoryList& bundledCategories() const { return bundledCategories_; }
    const std::optional<HomeResponse>& home() const { return home_; }
    const IDListMap& relatedIDs() const { return relatedIDs_; }
    const IDListMap& searchSnapshots() const { return searchSnapshots_; }
    const std::filesystem::path& resourceRoot() const { return resourceRoot_; }
    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    // The bundle whose Info.plist values the run-mode flags and the version line read.
    const platform::AppBundle& bundle() const { return bundle_; }
    // What the model was given of the machine (the test authorities of its requests, ...).
    const AppModelEnvironment& environment() const { return environment_; }
    const StateRepository& repository() const { return repository_; }

    // ---- Services, created with the model and living as long as it ----

    DesktopEngine& engine() const { return *engine_; }
    MediaStore& media() const { return *media_; }
    // The media store for work that may outlive its caller (a view's last release).
    std::shared_ptr<MediaStore> sharedMedia() const { return media_; }
    NativeDesktopService& nativeDesktop() const { return *nativeDesktop_; }
    platform::LoginItem& loginItem() const { return loginItem_; }
    // The main-thread scheduler of the model's timers (views' timers run on it too).
    platform::Scheduler& scheduler() const { return scheduler_; }
    // The external library folder whose access the model holds, if any.
    const std::optional<std::filesystem::path>& libraryAccess() const { return libraryAccess_; }
    // How many of the two background tasks started at creation still run.
    int runningStartupTasks() const { return runningStartupTasks_; }

    // ---- Run-mode flags, evaluated on each read ----

    // The bundle's Info.plist holds "SkyloomPreviewMode" as the Boolean true.
    bool isReviewBuild() const;
    // The bundle's Info.plist holds "SkyloomOnDemand" as the Boolean true.
    bool isOnDemandBuild() const;
    // The arguments hold "--benchmark", "--benchmark-cold", "--render-views" or "--energy".
    bool isDiagnosticRun() const;
    // The arguments hold "--render-views", the offscreen rendering of the views, which
    // touches no network.
    bool rendersViews() const;
    // The command line the run-mode flags read.
    std::vector<std::string> arguments() const;
    // The arguments hold a check mode that runs without the main window.
    static bool runsHeadless();
    static bool runsHeadless(const std::vector<std::string>& arguments);

    // ---- The long-operation slot ----

    // Ends the running long operation (an apply, the download of everything): raises
    // `restorationGeneration`, forgets the operation's identifier, cancels and drops its
    // task and clears the progress text and `applyingID`. Does not wait for the task.
    Q_INVOKABLE void cancelOperation();
    std::int64_t restorationGeneration() const { return restorationGeneration_; }
    const OptionalText& activeOperation() const { return activeOperation_; }
    const std::optional<TaskHandle>& operationTask() const { return operationTask_; }

    // ---- State changes, messages and usage counters ----

    // True once creation has finished; from then on every set of `state` saves.
    bool isReady() const { return ready_; }
    // Shows an alert titled `title` whose detail is the error's description.
    void fail(std::string title, const std::exception& error);
    // Shows `text` as the toast until 4 s after the last call.
    void notify(std::string text);
    // Adds one to the usage counter `event` when the user allowed counting and the
    // event is countable; a count never passes 1,000,000.
    void count(std::string_view event);
    // The cheap signature of an imports list: its length, "-", the first import's key.
    static std::string importsFingerprint(const std::vector<Wallpaper>& imports);

    // ---- Derived catalogue lists ----

    // Recomputes every list derived from the catalogue and the imports.
    void catalogChanged();
    // Recomputes `libraryItems` for the current section. Reads the state's favourites,
    // history and imports, `downloaded`, `librarySection` and `allWallpapers`.
    void updateLibraryItems();
    // Recomputes `results` for the current query.
    void updateResults();
    // Recomputes `categories`: the shipped ones, then named categories only the catalogue has.
    void rebuildCategories();
    // The wallpaper (an import first, else the catalogue's) with the id, if any.
    std::optional<Wallpaper> wallpaper(const std::string& id) const;
    // The same without a copy: the wallpaper in `allWallpapers`, or null.
    const Wallpaper* findWallpaper(const std::string& id) const;
    // Where the poster of a wallpaper is: a local file or a remote address.
    QUrl posterURL(const Wallpaper& wallpaper) const;

    // ---- Home rails, search, detail navigation and similar wallpapers ----

    const HomeRailList& homeRails() const { return homeRails_; }
    // Signals on every set.
    void setHomeRails(HomeRailList value);
    // Recomputes `curatedSections`: the delivery catalogue's sections when it has any,
    // else the home document's editors' pick, else none.
    void rebuildCuratedSections();
    // Recomputes `homeRails`: every rail's content, then the user's order and hidden rails.
    // Reads the state's history, favourite history, hidden rails and rail order,
    // `curatedSections`, `freshWallpapers`, `mostDownloaded` and `allWallpapers`.
    void rebuildHomeRails();
    // The rails the user may show, hide and move (all but the categories), in the
    // current order, hidden ones included, each with its title.
    std::vector<CustomizableRail> customizableRails() const;
    // The action behind a rail's heading (the Library section or the Explore order it
    // summarises), or an empty function. The action does nothing once the model is gone.
    std::function<void()> headingAction(const HomeRailContent& content);
    // Shows or hides a rail; the state is assigned (and saved) even when nothing changes.
    void setRail(const HomeRail& rail, bool visible);
    // Swaps a customizable rail with the one `offset` places further down (up when
    // negative) and stores the whole order; a move off either end changes nothing.
    void moveRail(const HomeRail& rail, int offset);
    // The carousel: the home document's entries, else the first 8 of the catalogue.
    WallpaperList heroWallpapers() const;
    // The carousel's entry at `heroIndex` (wrapping), or none.
    OptionalWallpaper hero() const;
    // The title of the wallpaper of the assignment with the smallest display key (in
    // byte order), or "No active wallpaper".
    std::string activeTitle() const;

    // The search panel's results for the current `searchText`: the prepared answer of
    // the normalised text, else the index's.
    WallpaperList updateSearchResults() const;
    // The wallpaper picker's list: every wallpaper (imports included) that holds the
    // words of `text`, newest first.
    WallpaperList pickerItems(std::string_view text) const;
    // Shows a wallpaper's detail page; one already shown goes onto the back stack.
    void open(Wallpaper wallpaper);
    // One step back through the detail pages; from the first one, closes the detail page
    // and shows the search panel again when it was open before.
    Q_INVOKABLE void closeDetail();

    // The related wallpapers of the resources when they list this one (all known ids,
    // in their order), else at most 6 catalogue wallpapers scored by category and
    // shared title words.
    WallpaperList similar(const Wallpaper& wallpaper) const;

signals:
    void homeRailsChanged();

private:
    HomeRailList homeRails_;

public:

    // ---- The download library ----

    // Rebuilds `downloaded`, `availablePreviews`, the storage totals and the reclaimable
    // list from the media store, timed as "library.scan". Never fails.
    QCoro::Task<void> scanDownloads();
    // Rebuilds `reclaimableDownloads` (ascending text order) and `reclaimableBytes`
    // (the catalogue's sizes of their originals) from `downloaded` and the state.
    void refreshReclaimable();
    // Whether the wallpaper's original is a file in the data folder's "Downloads" (the
    // catalogue's name of it, else "<id>.mp4"); originals elsewhere are never removed here.
    bool canRemoveDownload(const Wallpaper& wallpaper) const;
    // The settings' `originalQuality`; setting it assigns the state.
    bool originalQuality() const { return state_.settings.originalQuality; }
    void setOriginalQuality(bool value);
    // The settings' download limit in bytes, 0 for none. Every set assigns the state and
    // then starts a rescan and an enforcement of the limit.
    std::int64_t downloadLimitBytes() const { return state_.settings.downloadLimitBytes; }
    void setDownloadLimitBytes(std::int64_t value);
    // Ids whose downloads are in use: on a display, in a playlist, in a schedule slot,
    // or open on the detail page. Favourites are not in it.
    IDSet protectedDownloads() const;
    // Deletes the coldest unprotected, unsaved downloads while "Downloads" is above the
    // limit, then rescans and shows what was freed. Nothing in a diagnostic run. Never fails.
    QCoro::Task<void> enforceDownloadLimit();
    // Deletes every reclaimable download (a task of its own) and shows what was freed.
    Q_INVOKABLE void reclaimDownloadSpace();
    // Deletes one wallpaper's download (a task of its own), refused while it is in use.
    void removeDownload(const Wallpaper& wallpaper);
    // The caption under the download limit: what is used against the limit.
    std::string downloadLimitDetail() const;
    // Downloads every catalogue original not yet on this computer, one after another, as
    // the long operation, once the user confirmed it and when it fits under the limit.
    Q_INVOKABLE void downloadAll();

    // ---- The online catalogue and the update check ----

    // Asks the delivery service for a newer signed catalogue and, when it is accepted,
    // caches it for the next launch and switches the model and the media store to it.
    // Failures end in the log only. Never fails.
    QCoro::Task<void> refreshCatalog();
    // Whether the last refresh ended with a current catalogue (a 304 or an installed one).
    bool refreshedCatalog() const { return refreshedCatalog_; }
    // Asks the delivery service, at most once a day unless `force`, whether a newer build
    // exists and publishes it in `availableUpdate`. Downloads nothing. Never fails.
    QCoro::Task<void> checkForUpdate(bool force);

    // ---- Automation ----

    // Creates, keeps or removes the automation timer for the current automation mode:
    // 2 s while a playlist plays, 20 s for a schedule, none otherwise.
    void rearmAutomationTimer();
    std::optional<double> automationInterval() const { return automationInterval_; }
    bool hasAutomationTimer() const { return automationTimer_ != nullptr; }
    // One automation step. A playlist starts when it has no countdown yet and advances
    // once its countdown has run out (not while an apply runs). A schedule applies the
    // wallpaper of the current minute or appearance when it differs from the last one it
    // applied, or always when `force` is true.
    void tick(bool force);
    // The switch of a schedule card (`mode` "dayNight" or "appearance"). Switching on
    // needs both of the schedule's wallpapers (else the alert "Choose both wallpapers")
    // and applies the current one at once; switching off stops only that schedule.
    void enableSchedule(AutomationMode mode, bool enabled);
    // Opens the wallpaper picker for the schedule slot "Day", "Night", "Light" or "Dark";
    // its commit stores the chosen id in the slot and forces a tick.
    void pickSchedule(const std::string& slot);
    // Stops the automation timer and the engine's playback re-check timer; the next
    // re-arm after a change of the state creates a new automation timer.
    void stopDiagnosticTimers();
    // When the running playlist advances next (clock seconds), if it is counting down.
    std::optional<double> nextPlaylistDate() const { return nextPlaylistDate_; }
    // The wallpaper id the automation applied last.
    const OptionalText& lastScheduledID() const { return lastScheduledID_; }

    // ---- Favourites and playlists ----

    // Saves the wallpaper as a favourite (counting "wallpapers_saved"), or forgets it
    // when it is one.
    void toggleFavorite(const Wallpaper& wallpaper);
    // Stores the playlist (name trimmed, interval at least 10 s) in place of the one with
    // its id, else at the end, and closes the editor; a blank name changes nothing.
    // Saving the playing playlist restarts its countdown.
    void savePlaylist(const WallpaperPlaylist& playlist);
    // A playlist's name as it is stored: without leading and trailing white space and line
    // breaks (any in Unicode). A name that trims to nothing is not stored.
    static std::string trimmedPlaylistName(const std::string& name);
    // Removes the playlist, stopping the automation first when it is the one playing.
    void deletePlaylist(WallpaperPlaylist playlist);
    // Appends the wallpaper when the playlist lacks it, saves the playlist and confirms
    // with the toast "Added to <name>".
    void addToPlaylist(const Wallpaper& wallpaper, WallpaperPlaylist playlist);
    // Makes the playlist the running automation and applies its first wallpaper to all
    // displays; a playlist without a known first wallpaper shows "Add wallpapers first".
    void startPlaylist(WallpaperPlaylist playlist);
    // Applies the running playlist's next wallpaper (the queued one when there is one).
    Q_INVOKABLE void nextWallpaper();

    // ---- System wallpaper path ----

    // Whether wallpapers may go to the system wallpaper service: available under the
    // catalogue's advisory, a platform version with that service, not a review build,
    // the default data folder and running from the application bundle. Read afresh.
    bool supportsNativeDesktop() const;
    NativeDesktopAvailability::State nativeDesktopAvailability() const;
    // The default data folder: "Skyloom" in the user's Application Support folder.
    std::filesystem::path defaultDataFolder() const;
    // The data folder a model made with `dataRoot` uses: it, else SKYLOOM_DATA_DIR when
    // that names an existing folder of this user, else "Skyloom Preview" (review build)
    // or "Skyloom" in `applicationSupport`.
    static std::filesystem::path dataFolderFor(const std::optional<std::filesystem::path>& dataRoot,
                                               const platform::AppBundle& bundle,
                                               const std::filesystem::path& applicationSupport);

    // ---- Applying a wallpaper ----

    // Puts `wallpaper` on the displays of `target` (a display key, "all", or none for
    // `targetDisplay`). Cancels the running long operation, shows "Preparing <title>…"
    // and returns; a main-thread task then obtains the original (showing the download's
    // progress), shows it on the system path or with the own engine and records the
    // assignments. `manual` marks a person's request, which also stops the automation;
    // automation passes false. Failures end in the alert "Wallpaper could not be applied".
    void apply(const Wallpaper& wallpaper, std::optional<std::string> target, bool manual);
    // The connected screens an apply with `target` reaches, in the system's order: all of
    // them for "all", else those whose display key is the key (none for an unknown key).
    ScreenList targetScreens(const std::optional<std::string>& target) const;
    // Whether every display of `targetDisplay` is assigned `wallpaper` and, where a video
    // goes the system path, is served by the system wallpaper store.
    bool isApplied(const Wallpaper& wallpaper) const;

    // The set of displays the system wallpaper store serves with the extension's choice,
    // read afresh while the system path is supported; the own sessions on those displays
    // end unless the user switched the path off. Nothing happens while unsupported.
    void refreshNativeStatus();

    // ---- Removing and pausing ----

    // Takes `wallpaper` (none: every wallpaper) off the displays of `targetDisplay`: each
    // affected display gets back the picture it showed before the first apply, else the
    // desktop's default background, loses its session, its assignment, its remembered
    // picture and its entry in the shared configuration. Cancels the running operation
    // and stops the automation first; ends with one toast.
    void remove(const std::optional<Wallpaper>& wallpaper);
    // Pauses or resumes desktop playback on the own engine and, while supported, on the
    // system path.
    Q_INVOKABLE void togglePause();

    // ---- Restoring assignments ----

    // Shows the saved wallpaper of every connected display again, one display after the
    // other, on the path an apply would take; never changes an assignment. Stops before
    // the next display once a newer operation raised `restorationGeneration`. Failures
    // end in the alert "Saved wallpaper is unavailable". Never throws.
    QCoro::Task<void> restoreAssignments();

    // ---- Switching the system path ----

    // Stores the user's choice of the system path (explicit from now on), restores every
    // assignment on the path it now selects and, when switched on, registers the
    // extension and selects its choice for the displays that show a video.
    Q_INVOKABLE void setNativeDesktop(bool on);
    // Explains the system path at once, registers the extension and opens the desktop's
    // wallpaper settings.
    Q_INVOKABLE void openNativeDesktopSetup();

    // ---- Stopping automation and fetching the next playlist wallpaper ----

    // Ends any playlist or schedule automation; the displays keep what they show.
    Q_INVOKABLE void stopAutomation();
    // Chooses the running playlist's next wallpaper and fetches its original in the
    // background; failures are silent.
    void prefetchNextPlaylist();
    const OptionalText& queuedPlaylistID() const { return queuedPlaylistID_; }
    const std::optional<TaskHandle>& prefetchTask() const { return prefetchTask_; }

    // ---- Poster prefetch ----

    // Queues the remote posters of the first `limit` items and makes sure one task
    // fetches them into the poster cache, one at a time; failures are silent.
    void prefetchPosters(const std::vector<Wallpaper>& items, std::size_t limit);
    const PrefetchQueue& prefetchQueue() const { return prefetchQueue_; }
    bool isPrefetchingPosters() const { return posterPrefetch_.has_value(); }

    // ---- Welcome and diagnostics consent ----

    // Shows the welcome sheet at a first normal launch (no check mode, no review build).
    void presentWelcomeIfNeeded();
    // Hides the welcome sheet and remembers, once, that it was seen.
    Q_INVOKABLE void finishWelcome();
    // Stores the consent: a grant creates the install id when there is none; anything
    // else removes it and empties the usage counters. Each change is confirmed by a toast.
    void setTelemetryConsent(TelemetryConsent consent);
    // A new install id, only while consent is granted.
    void resetTelemetryIdentifier();
    // The diagnostics report the settings page previews; none without consent and id.
    std::optional<TelemetryEnvelope> telemetryEnvelope() const;
    // The machine's model identifier, read once per process.
    static const std::string& hardwareModel();

    // ---- Launch at login ----

    // Registers or unregisters the login item and mirrors its status in `loginEnabled`.
    Q_INVOKABLE void setLogin(bool enabled);

    // ---- Misc ----

    // Opens the desktop's wallpaper settings; the outcome is ignored.
    Q_INVOKABLE void openWallpaperSettings();

    // ---- Desktop playback settings (AppModelPlayback.cpp) ----

    // Fields of the state's settings; every set assigns the state (an equal value too).
    float speed() const { return state_.settings.speed; }
    void setSpeed(float value);
    bool pauseLowPower() const { return state_.settings.pauseLowPower; }
    void setPauseLowPower(bool value);
    bool pauseBattery() const { return state_.settings.pauseBattery; }
    void setPauseBattery(bool value);
    bool pauseFullscreen() const { return state_.settings.pauseFullscreen; }
    void setPauseFullscreen(bool value);
    float volume() const { return state_.settings.volume; }
    void setVolume(float value);
    const std::vector<Wallpaper>& detailHistory() const { return detailHistory_; }
    const std::string& importsIdentity() const { return importsIdentity_; }

    // ---- The QML face (AppModelQml.cpp) ----

    // The one model of the process for every engine that shows it: the instance the
    // view context attached to the engine (QML never constructs one).
    static AppModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    // The engine's dynamic property that names the model its views show.
    static constexpr const char* qmlInstanceProperty = "vividraAppModel";

    QString qmlPage() const;
    void setQmlPage(const QString& value);
    QVariant qmlSelection() const;
    void setQmlSelection(const QVariant& value);
    QString qmlSearchText() const;
    void setQmlSearchText(const QString& value);
    QVariantList qmlSearchResults() const;
    void setQmlSearchResults(const QVariantList& value);
    QStringList qmlAvailablePreviews() const;
    void setQmlAvailablePreviews(const QStringList& value);
    vividra::CatalogQueryValue qmlQuery() const;
    void setQmlQuery(const vividra::CatalogQueryValue& value);
    QVariantList qmlResults() const;
    void setQmlResults(const QVariantList& value);
    vividra::StateValue qmlState() const;
    void setQmlState(const vividra::StateValue& value);
    QStringList qmlDownloaded() const;
    void setQmlDownloaded(const QStringList& value);
    QString qmlLibrarySection() const;
    void setQmlLibrarySection(const QString& value);
    QVariant qmlPicker() const;
    void setQmlPicker(const QVariant& value);
    QVariant qmlEditingPlaylist() const;
    void setQmlEditingPlaylist(const QVariant& value);
    QVariant qmlMessage() const;
    void setQmlMessage(const QVariant& value);
    QVariant qmlToast() const;
    void setQmlToast(const QVariant& value);
    QVariant qmlOperation() const;
    void setQmlOperation(const QVariant& value);
    QVariant qmlApplyingID() const;
    void setQmlApplyingID(const QVariant& value);
    QVariantList qmlDisplays() const;
    void setQmlDisplays(const QVariantList& value);
    QString qmlTargetDisplay() const;
    void setQmlTargetDisplay(const QString& value);
    QVariant qmlAvailableUpdate() const;
    void setQmlAvailableUpdate(const QVariant& value);
    QVariantList qmlCatalog() const;
    void setQmlCatalog(const QVariantList& value);
    QVariantList qmlCategories() const;
    void setQmlCategories(const QVariantList& value);
    QStringList qmlNativeDesktopDisplays() const;
    void setQmlNativeDesktopDisplays(const QStringList& value);
    QVariantList qmlAllWallpapers() const;
    void setQmlAllWallpapers(const QVariantList& value);
    QVariantList qmlFreshWallpapers() const;
    void setQmlFreshWallpapers(const QVariantList& value);
    QVariantList qmlMostDownloaded() const;
    void setQmlMostDownloaded(const QVariantList& value);
    QVariantList qmlLibraryItems() const;
    void setQmlLibraryItems(const QVariantList& value);
    QStringList qmlReclaimableDownloads() const;
    void setQmlReclaimableDownloads(const QStringList& value);

    // Actions of the views, naming wallpapers by id; an unknown id does nothing.
    Q_INVOKABLE QVariant wallpaperValue(const QString& id) const;
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void toggleFavorite(const QString& id);
    // `target` is a display key, or undefined for the target-display choice.
    Q_INVOKABLE void apply(const QString& id, const QVariant& target);
    // An empty id removes whatever the targeted displays show.
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void exportOriginal(const QString& id);
    Q_INVOKABLE void prepareLockScreen(const QString& id);
    Q_INVOKABLE void removeDownload(const QString& id);
    Q_INVOKABLE void addToPlaylist(const QString& id, const QString& playlistID);
    Q_INVOKABLE void prefetchPosters(const QStringList& ids, int limit);
    // Related wallpapers of one wallpaper, computed once per call (a view task keeps it).
    Q_INVOKABLE QVariantList similarTo(const QString& id) const;
    // Hands the chosen ids to the open picker request and closes it.
    Q_INVOKABLE void commitPicker(const QStringList& chosen);
    // Stores a `playlist` value as `savePlaylist` does; anything else does nothing.
    Q_INVOKABLE void savePlaylist(const QVariant& playlist);
    // The playlist cards' actions on the stored playlist with the id; an unknown id does
    // nothing. `editPlaylist` opens the editor on it.
    Q_INVOKABLE void startPlaylist(const QString& playlistID);
    Q_INVOKABLE void deletePlaylist(const QString& playlistID);
    Q_INVOKABLE void editPlaylist(const QString& playlistID);
    // The automation cards' switch (`mode` "dayNight" or "appearance") and slots ("Day",
    // "Night", "Light", "Dark").
    Q_INVOKABLE void enableSchedule(const QString& mode, bool enabled);
    Q_INVOKABLE void pickSchedule(const QString& slot);
    QString qmlAutomation() const;
    QVariant qmlDayID() const;
    QVariant qmlNightID() const;
    QVariant qmlLightID() const;
    QVariant qmlDarkID() const;
    void setQmlAutomation(const QString& mode);
    void setQmlDayID(const QVariant& id);
    void setQmlNightID(const QVariant& id);
    void setQmlLightID(const QVariant& id);
    void setQmlDarkID(const QVariant& id);
    qint64 qmlDayMinute() const { return state_.settings.dayMinute; }
    void setQmlDayMinute(qint64 minute);
    qint64 qmlNightMinute() const { return state_.settings.nightMinute; }
    void setQmlNightMinute(qint64 minute);
    // Runs the action behind a home rail's heading, if it has one.
    Q_INVOKABLE void runHeadingAction(const QString& railID);
    // Shows or hides, or moves by a signed offset, the customizable rail with that id; an
    // unknown id does nothing.
    Q_INVOKABLE void setRail(const QString& railID, bool visible);
    Q_INVOKABLE void moveRail(const QString& railID, int offset);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openMainWindow();
    // The address of a file among the application's resources ("logo.png"), empty when the
    // folder has no such file (an image then asks for nothing); the folder never changes, so
    // a binding may ask it.
    Q_INVOKABLE QUrl resourceURL(const QString& name) const;
    // Starts the import of one dropped file (its own `importURLs` call, not awaited); false,
    // and nothing started, for an address that is not a local file.
    Q_INVOKABLE bool importURL(const QUrl& file);
    // The appearance the model and the views follow.
    platform::Appearance& appearance() const { return *appearance_; }

signals:
    void pageChanged();
    void selectionChanged();
    void heroIndexChanged();
    void searchVisibleChanged();
    void searchTextChanged();
    void searchResultsChanged();
    void returnToSearchChanged();
    void creatingPlaylistChanged();
    void availablePreviewsChanged();
    void queryChanged();
    void resultsChanged();
    // The notification of `state` (`stateChanged()` is the save step).
    void persistentStateChanged();
    void downloadedChanged();
    void librarySectionChanged();
    void pickerChanged();
    void editingPlaylistChanged();
    void messageChanged();
    void toastChanged();
    void operationChanged();
    void applyingIDChanged();
    void manuallyPausedChanged();
    void browserVisibleChanged();
    void displaysChanged();
    void targetDisplayChanged();
    void loginEnabledChanged();
    void libraryRevisionChanged();
    void deliveryManifestChanged();
    void availableUpdateChanged();
    void storageOriginalBytesChanged();
    void storageCacheBytesChanged();
    // The notification of `catalog` (`catalogChanged()` is the derivation).
    void catalogWallpapersChanged();
    void categoriesChanged();
    void nativeDesktopDisplaysChanged();
    void showSettingsChanged();
    void showMainWindowChanged();
    void menuChangedChanged();
    void allWallpapersChanged();
    void searchIndexChanged();
    void freshWallpapersChanged();
    void mostDownloadedChanged();
    void curatedSectionsChanged();
    void libraryItemsChanged();
    void reclaimableDownloadsChanged();
    void reclaimableBytesChanged();
    void welcomeVisibleChanged();

private:
    using Signal = void (AppModel::*)();

    // A repeating timer on the scheduler: each firing schedules the next one.
    struct RepeatingTimer {
        std::shared_ptr<platform::ScheduledWork> next;
        bool cancelled = false;
        void cancel() {
            cancelled = true;
            if (next) next->cancel();
        }
    };

    // Stores `value`; signals only when it differs from the held value.
    template <typename T>
    bool assign(T& field, T value, Signal signal);
    // Stores `value` and signals.
    template <typename T>
    void assignAlways(T& field, T value, Signal signal);
    // Stores the derived list `value` as `assign` does, then keeps the storage of the list
    // before in `storage`, emptied, for the next derivation: a list of many wallpapers is a
    // block of its own from the allocator, and mapping its pages afresh on every derivation
    // costs more than the derivation itself. The list before goes once its change is heard.
    template <typename T>
    void assignKeepingStorage(std::vector<T>& field, std::vector<T> value, std::vector<T>& storage, Signal signal);

    // What follows every set of `state` once the new value is held: marks the lists the
    // changed fields feed, signals a change and, once ready, runs the save step.
    void stateSet(StateChanges changes);
    // The save step run by every set of `state` once ready.
    void stateChanged();
    // Saves `state` through the repository, telling it the fields changed since the
    // last save that succeeded; throws what the save throws.
    void saveState();
    // startPlaylist's work; false when the playlist has no known first wallpaper (the
    // alert is shown then).
    bool beginPlaylist(WallpaperPlaylist playlist);
    // The running playlist's entry in the state, if any.
    const WallpaperPlaylist* activePlaylistEntry() const;
    // A uniformly random index in [0, 2^63) for a shuffled playlist's next choice.
    static std::int64_t randomPlaylistIndex();
    // Stops the poster prefetch and drops the posters still queued.
    void cancelPosterPrefetch();
    void drainPosterPrefetch();
    QCoro::Task<void> runPosterPrefetch(TaskHandle handle);
    void deriveCatalog();
    void scheduleAutomationFiring(const std::shared_ptr<RepeatingTimer>& timer, double interval);
    // Creation's handlers on the services and its two background tasks.
    void startStartupTasks();
    std::filesystem::path applicationSupportFolder() const;
    QCoro::Task<void> prepareNativeDesktop();
    QCoro::Task<void> runMaintenance();
    // The id of the wallpaper open on the detail page, if any.
    std::optional<std::string> viewingID() const;
    // The body of `scanDownloads`.
    QCoro::Task<void> scanDownloadsBody();
    // The tasks of `reclaimDownloadSpace`, `removeDownload` and `downloadAll`.
    QCoro::Task<void> reclaim(std::vector<std::pair<Wallpaper, std::int64_t>> wallpapers);
    QCoro::Task<void> removeUnusedDownload(Wallpaper wallpaper);
    QCoro::Task<void> downloadEach(WallpaperList wallpapers, std::string run, std::stop_token stop);
    // Rescans, then enforces the limit (the task a change of the limit starts).
    QCoro::Task<void> rescanAndEnforce();
    // The entity tag to send for the cached catalogue: only for a cached document that
    // is the catalogue held, without control characters. Reads files; any thread.
    static std::optional<std::string> cachedCatalogTag(const std::filesystem::path& dataRoot,
                                                       const MediaManifest& held);
    // Writes the tag atomically, or removes the file for none or an empty one; ignores errors.
    static void storeCatalogTag(const std::filesystem::path& dataRoot, const std::optional<std::string>& tag);
    // Writes the time now as the last update check; ignores errors.
    void recordUpdateCheck() const;
    // Whether the last update check lies less than a day back (never for a time ahead).
    bool checkedForUpdateRecently() const;
    // The key of the catalogue and the update feed.
    std::vector<std::uint8_t> publicKey() const;
    // Sets `displays` to the connected screens and restores their saved assignments.
    void handleDisplayChange();

    // Applying: the task of one apply and its pieces.
    using Pictures = std::map<std::string, std::string>;  // display key -> picture address
    QCoro::Task<void> runApply(Wallpaper wallpaper, std::string operationID, ScreenList screens, bool manual,
                               std::stop_token stop);
    MediaStore::Progress downloadProgress(const std::string& operationID, const std::string& title);
    bool isCurrentOperation(const std::string& operationID) const { return activeOperation_ == operationID; }
    // Clears the progress state when `operationID` still holds it.
    void endOperation(const std::string& operationID);
    // The system path is chosen for `wallpaper`: supported, a video, and not switched off.
    bool takesSystemPath(const Wallpaper& wallpaper) const;
    // The current desktop picture of each screen that has none remembered, by display key.
    Pictures previousDesktops(const ScreenList& screens) const;
    // Remembers the pictures, one change of the state per entry.
    void commitPreviousDesktops(const Pictures& pictures);
    QCoro::Task<void> fetchAhead(Wallpaper wallpaper, std::stop_token stop);
    // The system path of an apply: deploy, publish, end the own sessions, and for a manual
    // apply whose displays the store does not all serve, register and select. False when
    // the apply stopped being current on the way.
    QCoro::Task<bool> showOnSystemPath(Wallpaper wallpaper, std::filesystem::path file, std::string operationID,
                                       ScreenList screens, bool manual, std::stop_token stop);
    // A new service for one deployment or registration.
    LockScreenService lockScreenService() const;
    // Deploys the video into the extension's library (fetching its poster when it is not
    // local) and returns its id there.
    QCoro::Task<std::string> prepareNativeVideo(Wallpaper wallpaper, std::filesystem::path source,
                                                std::stop_token stop = {});

    // Restoring: one display of a restore that started at `generation`.
    QCoro::Task<void> restoreDisplay(Wallpaper wallpaper, platform::DisplayScreen screen, std::int64_t generation);
    // Whether a restore that started at `generation` still owns the display `key` showing `id`.
    bool restoreIsCurrent(std::int64_t generation, const std::string& key, const std::string& id) const;
    // The task of a switch of the system path and of its first setup.
    QCoro::Task<void> switchNativeDesktop(bool on, std::int64_t generation);
    QCoro::Task<void> registerForSetup();

    Environment environment_;
    platform::Scheduler& scheduler_;
    const platform::AppBundle& bundle_;
    platform::LoginItem& loginItem_;
    platform::Dialogs& dialogs_;
    const platform::Clock& clock_;
    // The appearance the model made itself when the environment gave none.
    std::unique_ptr<platform::Appearance> ownAppearance_;
    platform::Appearance* appearance_ = nullptr;
    // Created first: reads nothing until prepared.
    std::shared_ptr<NativeDesktopService> nativeDesktop_;

    // Observable state, in declaration order.
    Page page_ = Page::home;
    OptionalWallpaper selection_;
    int heroIndex_ = 0;
    bool searchVisible_ = false;
    std::string searchText_;
    WallpaperList searchResults_;
    bool returnToSearch_ = false;
    bool creatingPlaylist_ = false;
    IDSet availablePreviews_;
    std::vector<Wallpaper> detailHistory_;
    CatalogQuery query_;
    WallpaperList results_;
    // The storage of the results before the current ones, emptied: the next derivation fills it.
    WallpaperList resultsStorage_;
    PersistentState state_;
    StateChanges stateChanges_ = StateChanges::all();
    // The fields changed since the last successful save (every field before it). The
    // state is only ever changed through stateSet, which adds to it.
    StateChanges unsaved_ = StateChanges::all();
    IDSet downloaded_;
    LibrarySection librarySection_ = LibrarySection::saved;
    OptionalPicker picker_;
    OptionalPlaylist editingPlaylist_;
    OptionalMessage message_;
    OptionalText toast_;
    OptionalText operation_;
    OptionalText applyingID_;
    bool manuallyPaused_ = false;
    bool browserVisible_ = true;
    ScreenList displays_;
    std::string targetDisplay_ = "all";
    bool loginEnabled_ = false;
    int libraryRevision_ = 0;
    OptionalManifest deliveryManifest_;
    OptionalRelease availableUpdate_;
    std::int64_t storageOriginalBytes_ = 0;
    std::int64_t storageCacheBytes_ = 0;
    WallpaperList catalog_;
    CategoryList bundledCategories_;
    CategoryList categories_;
    std::optional<HomeResponse> home_;
    IDListMap relatedIDs_;
    IDListMap searchSnapshots_;
    std::filesystem::path resourceRoot_;
    std::filesystem::path dataRoot_;
    StateRepository repository_;
    // Shared with the tasks that await them, so that a task outliving the model never
    // resumes into a service that is gone.
    std::shared_ptr<DesktopEngine> engine_;
    std::shared_ptr<MediaStore> media_;
    IDSet nativeDesktopDisplays_;
    Callback showSettings_;
    Callback showMainWindow_;
    Callback menuChanged_;

    // Bookkeeping of the model's own operations.
    bool ready_ = false;
    std::optional<TaskHandle> operationTask_;
    OptionalText activeOperation_;
    std::int64_t restorationGeneration_ = 0;
    std::shared_ptr<platform::ScheduledWork> toastTask_;
    std::shared_ptr<RepeatingTimer> automationTimer_;
    std::optional<double> nextPlaylistDate_;
    std::optional<TaskHandle> prefetchTask_;
    OptionalText queuedPlaylistID_;
    OptionalText lastScheduledID_;
    std::optional<std::filesystem::path> libraryAccess_;
    bool refreshedCatalog_ = false;
    std::optional<double> automationInterval_;
    std::optional<TaskHandle> posterPrefetch_;
    int runningStartupTasks_ = 0;
    PrefetchQueue prefetchQueue_{PrefetchQueue::defaultCapacity, PrefetchQueue::defaultMemory};
    // Each id's first wallpaper in `allWallpapers_`, by position; rebuilt with it.
    std::unordered_map<std::string, std::size_t> lookup_;
    WallpaperList allWallpapers_;
    // Shared so that reading the property copies no index.
    std::shared_ptr<const CatalogIndex> searchIndex_ = std::make_shared<CatalogIndex>();
    WallpaperList freshWallpapers_;
    WallpaperList mostDownloaded_;
    CuratedSectionList curatedSections_;
    std::string importsIdentity_;
    WallpaperList libraryItems_;
    // The storage of the library list before the current one, emptied: the next derivation fills it.
    WallpaperList libraryStorage_;
    // Whether an input of `libraryItems` or `homeRails` changed (or the list was set from
    // outside) since the list was last derived: the save step derives only these again.
    bool libraryItemsStale_ = true;
    bool homeRailsStale_ = true;
    IDList reclaimableDownloads_;
    std::int64_t reclaimableBytes_ = 0;
    bool welcomeVisible_ = false;

public:
    // ---- Importing files, exporting an original, the library folder, the screen saver ----

    // Shows the import panel (movies and images, several at once; a sheet on the main
    // window when there is one), or brings the one on screen to the front. What the user
    // chooses goes to `importURLs`.
    Q_INVOKABLE void importFiles();
    // Imports the files one after another through the media store: each new record goes
    // first in the imports and into the favourites. Shows "Importing <n> wallpaper(s)…"
    // meanwhile, then the Library's "My Imports" with a toast, and one alert that lists
    // every file that failed. Never fails as a whole; nothing cancels it.
    QCoro::Task<void> importURLs(std::vector<std::filesystem::path> files);
    // Whether the import panel is on screen.
    bool hasImportPanel() const { return importPanel_ != nullptr; }
    // Asks where to save an unchanged copy of the wallpaper's original (`export` is a
    // reserved word), then obtains the original (downloading it when needed) and puts
    // the copy there whole or not at all; failures end in "Could not export wallpaper".
    void exportOriginal(const Wallpaper& wallpaper);
    // The name the save panel suggests: the title with "/" as "-", "." and the
    // extension of the original (an import's own, else "mp4").
    static std::string exportName(const Wallpaper& wallpaper);
    // Asks for the library folder (the folder holding "Media") and attaches it.
    Q_INVOKABLE void chooseLibrary();
    // Refuses a folder without a readable "Media" folder with "Choose a wallpaper
    // library"; otherwise records it (path, then bookmark), points the media store at it,
    // rescans the downloads and enforces the limit, and shows "Offline library connected".
    void attachLibrary(const std::filesystem::path& folder);
    // Makes the video the system's screen saver through the wallpaper extension: deploys
    // it, registers the extension and selects the video on the "Idle" surface of every
    // connected display. Refused at once in a review build and below platform 26; the
    // outcome is an alert either way. Records nothing in the state.
    void prepareLockScreen(const Wallpaper& wallpaper);

private:
    QCoro::Task<void> runExport(Wallpaper wallpaper, std::filesystem::path destination);
    QCoro::Task<void> connectLibrary(std::filesystem::path folder);
    QCoro::Task<void> selectScreenSaver(Wallpaper wallpaper);
    // Clears `operation` only while it still shows `text`: these jobs share the progress
    // text with the long operation and with each other, and never hide another's.
    void endProgress(const std::string& text);
    // The wallpaper platform has the system wallpaper path (version 26 or later).
    static bool platformHasNativePath();

    // The import panel while it is on screen.
    std::shared_ptr<platform::Panel> importPanel_;
};

template <typename T>
bool AppModel::assign(T& field, T value, Signal signal) {
    const bool changed = !(field == value);
    field = std::move(value);
    if (changed) emit(this->*signal)();
    return changed;
}

template <typename T>
void AppModel::assignAlways(T& field, T value, Signal signal) {
    field = std::move(value);
    emit(this->*signal)();
}

template <typename T>
void AppModel::assignKeepingStorage(std::vector<T>& field, std::vector<T> value, std::vector<T>& storage,
                                    Signal signal) {
    const bool changed = !(field == value);
    field.swap(value);
    if (changed) emit(this->*signal)();
    value.clear();
    storage = std::move(value);
}

}  // namespace vividra

Q_DECLARE_METATYPE(vividra::Page)
Q_DECLARE_METATYPE(vividra::LibrarySection)
