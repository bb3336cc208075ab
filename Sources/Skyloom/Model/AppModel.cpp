// The application model: creation, the property setters with their publication rules
// and follow-ups, the long-operation slot and the run-mode flags.
#include "Skyloom/Model/AppModel.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "Platform/FileSystem/Bookmarks.hpp"
#include "Platform/FileSystem/Folders.hpp"
#include "Platform/FileSystem/StandardPath.hpp"
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/DataFolderNames.hpp"
#include "Skyloom/SystemWallpaper/ExtensionLibrary.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/Catalog/CatalogTrust.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Persistence/LibraryLocation.hpp"
#include "WallpaperCore/Persistence/SettingsMigration.hpp"
#include "WallpaperCore/Records/BrowseDocuments.hpp"
#include "WallpaperCore/Support/Files.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// Read by dataFolderFromEnvironment; the name is copied into a std::string there because getenv
// needs a terminated string.
constexpr std::string_view dataFolderVariable = "SKYLOOM_DATA_DIR";

// Part of a saved library path that lies inside an application bundle's resources.
constexpr std::string_view bundledLibraryMarker = ".app/Contents/Resources/Skyloom Library";

// True only when the key exists, holds a JSON boolean, and that boolean is true; a value of any
// other type, such as the string "true" or the number 1, counts as false.
bool infoFlag(const platform::AppBundle& bundle, std::string_view key) {
    const auto value = bundle.infoValue(key);
    return value && value->is_boolean() && value->get<bool>();
}

// Matches whole arguments only: "--benchmark=1" does not match "--benchmark". An empty argument
// list gives false.
bool containsArgument(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> wanted) {
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return std::find(wanted.begin(), wanted.end(), argument) != wanted.end();
    });
}

// Without a QCoreApplication (before one is made, or in tests) the list is empty, so every
// run-mode flag reads false. Otherwise the first entry is the program itself.
std::vector<std::string> processArguments() {
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() == nullptr) return arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    return arguments;
}

// Made on first use and shared by every model created without dialogs of its own.
platform::Dialogs& qtDialogs() {
    static platform::QtDialogs dialogs;
    return dialogs;
}

std::unique_ptr<DesktopEngine> makeLinuxEngine(const fs::path& stillDirectory) {
    return std::make_unique<DesktopEngine>(stillDirectory);
}

// SKYLOOM_DATA_DIR counts only when it names an existing folder of the user: a value
// that points elsewhere must not make the application write or delete anything there.
std::optional<fs::path> dataFolderFromEnvironment() {
    // An empty value counts as unset, the same as a missing one.
    const char* value = std::getenv(std::string(dataFolderVariable).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    const fs::path folder(value);
    struct stat status {};
    // stat follows symbolic links, so a link to a folder owned by this user is accepted. A
    // relative value is resolved against the working directory. Ownership is compared with the
    // effective user id.
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        Diagnostics::app().notice("SKYLOOM_DATA_DIR is not a folder of this user; using the default data folder");
        return std::nullopt;
    }
    return folder;
}

// The files of "Imports" that saved records name: the imports of the state and of its backup.
std::set<std::string> recordedImportFiles(const PersistentState& state, const fs::path& backup) {
    // A std::set, so a name used by both the state and the backup, or by two records, appears
    // once. Movie files and poster files go into the same set.
    std::set<std::string> names;
    const auto add = [&](const std::vector<Wallpaper>& imports) {
        for (const Wallpaper& wallpaper : imports) {
            if (wallpaper.localFilename) names.insert(*wallpaper.localFilename);
            if (wallpaper.localPoster) names.insert(*wallpaper.localPoster);
        }
    };
    add(state.imports);
    // Reading or parsing the backup can throw; only the backup's names are then lost, and the
    // state's imports are still listed.
    try {
        add(PersistentState::fromJson(json::parse(files::read(backup))).imports);
    } catch (const std::exception&) {
        // No backup, or one that could never be restored.
    }
    return names;
}

// What killed deployments and publications left in the extension's container, off the
// main thread; what a running deployment or writer of any process holds stays.
void removeDeploymentLeftovers(fs::path documents) {
    // The returned task is not kept, so the constructor does not wait for the cleanup. The lambda
    // owns its own copy of the folder path.
    tasks::runBlocking(std::stop_token(), [documents = std::move(documents)](std::stop_token) {
        extensionLibrary::removeLeftovers(documents);
        files::removeLeftovers(documents / NativeDesktopConfiguration::filename);
    });
}

// Any std::exception from reading or parsing turns into nullopt, so a missing or malformed
// resource leaves each caller with its value_or default.
template <typename Read>
auto readResource(const fs::path& file, Read read) -> std::optional<decltype(read(std::string_view{}))> {
    try {
        const std::string bytes = files::read(file);
        return read(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every value must decode as a list of strings. One bad entry throws, and readResource then drops
// the whole map, not just that entry.
IDListMap readIDListMap(std::string_view bytes) {
    const Json document = Json::parse(bytes);
    IDListMap map;
    for (const auto& [key, value] : document.items()) map[key] = json::decode<std::vector<std::string>>(value);
    return map;
}

}  // namespace

// The initialisers rely on the members' declaration order: environment_ is set first because the
// following members read it; bundle_ precedes dataRoot_, and dataRoot_ precedes repository_. Each
// injected service falls back to the process's own when the environment leaves it unset.
AppModel::AppModel(fs::path resourceRoot, std::optional<fs::path> dataRoot, Environment environment)
    : environment_(std::move(environment)),
      scheduler_(environment_.scheduler ? *environment_.scheduler : tasks::MainThreadScheduler::shared()),
      bundle_(environment_.bundle ? *environment_.bundle : platform::AppBundle::main()),
      loginItem_(environment_.loginItem ? *environment_.loginItem : platform::AutostartLoginItem::main()),
      dialogs_(environment_.dialogs ? *environment_.dialogs : qtDialogs()),
      clock_(environment_.clock ? *environment_.clock : platform::SystemClock::shared()),
      ownAppearance_(environment_.appearance ? nullptr : std::make_unique<platform::LinuxAppearance>()),
      appearance_(environment_.appearance ? environment_.appearance : ownAppearance_.get()),
      nativeDesktop_(std::make_shared<NativeDesktopService>(
          environment_.extensionDocuments, platform::NotificationCenter::shared(),
          environment_.nativeDesktop.value_or(NativeDesktopService::Environment::standard()))),
      resourceRoot_(std::move(resourceRoot)),
      dataRoot_(dataFolderFor(dataRoot, bundle_, applicationSupportFolder())),
      repository_(dataRoot_) {
    // The engine, on the still-image folder of the data folder; the displays it sees.
    const auto makeEngine = environment_.makeEngine ? environment_.makeEngine : makeLinuxEngine;
    // The engine is created after dataRoot_ is final, because its still-image folder lies inside
    // the data folder.
    engine_ = makeEngine(dataRoot_ / "Desktop Stills");
    // displays_ is written directly: no displaysChanged is emitted here, since nothing can have
    // connected yet.
    displays_ = engine_->screens();

    // Resources, inside one span whose byte count is the catalogue's asset count.
    const ActiveSpan load = Diagnostics::begin(PerformanceSpan::catalogLoad, "");
    deliveryManifest_ = MediaManifest::load(resourceRoot_, dataRoot_, environment_.publicKey);
    // Without these every online feature is off, which would otherwise go unnoticed.
    if (!deliveryManifest_) {
        // The shipped refusal is logged only when no manifest loaded; with a manifest, nothing is
        // written to the log.
        if (const auto refusal = MediaManifest::shippedRefusal(resourceRoot_)) {
            Diagnostics::delivery().notice(*refusal + "; catalogue refresh, downloads and updates are off");
        }
    }
    // Checked only when no key was injected, because an injected key replaces the pinned one.
    if (!environment_.publicKey && CatalogTrust::pinnedKey().empty()) {
        Diagnostics::delivery().notice("the built-in catalogue key is malformed; signed catalogues and updates are refused");
    }
    // Precedence: the manifest's wallpapers, else the bundled catalog.json, else an empty list. An
    // empty list later raises the "Catalog missing" alert.
    if (deliveryManifest_ && deliveryManifest_->wallpapers) {
        catalog_ = *deliveryManifest_->wallpapers;
    } else {
        catalog_ = readResource(resourceRoot_ / "catalog.json", browse_documents::readCatalog).value_or(WallpaperList{});
    }
    bundledCategories_ = readResource(resourceRoot_ / "categories.json", browse_documents::readCategories)
                             .value_or(CategoryResponse{})
                             .categories;
    home_ = readResource(resourceRoot_ / "home.json", browse_documents::readHome);
    relatedIDs_ = readResource(resourceRoot_ / "related.json", readIDListMap).value_or(IDListMap{});
    searchSnapshots_ = readResource(resourceRoot_ / "search-snapshots.json", readIDListMap).value_or(IDListMap{});
    // The span always ends as a success; its count is 0 when no manifest loaded.
    load.end(true, deliveryManifest_ ? static_cast<std::int64_t>(deliveryManifest_->assets.size()) : 0);

    // The saved state, recovered where it can be, with the legacy settings moved in.
    const StateLoadResult loaded = repository_.load();
    // An unreadable or missing state starts from the default. The repository's note is kept for
    // the "Library recovery" alert shown after setState.
    PersistentState prepared = loaded.state.value_or(PersistentState{});
    const std::optional<std::string> recoveryNote = loaded.message;

    // The legacy values are migrated from a copy of the store and deleted from the store
    // only once the migrated state is on disk, so quitting early never loses them.
    platform::UserDefaults& defaults =
        environment_.defaults ? *environment_.defaults : platform::standardUserDefaults();
    // Only keys the store actually holds are copied, so the migration sees exactly what is
    // present.
    platform::MemoryUserDefaults legacy;
    for (const std::string_view key : SettingsMigration::legacyKeys) {
        if (auto value = defaults.object(key)) legacy.set(key, *value);
    }
    const AppSettings settingsBeforeMigration = prepared.settings;
    SettingsMigration::apply(prepared, legacy);
    // Decides whether the migrated settings must be saved even when no library folder is involved.
    const bool migrated = prepared.settings != settingsBeforeMigration;
    prepared.reconcileFavoriteHistory();

    // The external library folder: the saved path, else the shipped one or one found
    // near the application.
    const bool onDemand = isOnDemandBuild();
    // The candidate paths in order: the bookmark's resolved location first, then the stored path.
    // A bookmark that does not resolve adds nothing.
    std::vector<fs::path> saved;
    std::optional<fs::path> held;  // the bookmarked folder whose access was started
    if (prepared.settings.libraryBookmark) {
        if (auto resolved = platform::bookmarks::resolve(*prepared.settings.libraryBookmark)) {
            // held is set only when access actually started, so it is stopped at most once, either
            // below or in the destructor.
            if (platform::bookmarks::startAccessing(resolved->location)) held = resolved->location;
            saved.push_back(resolved->location);
        }
    }
    if (prepared.settings.libraryPath) saved.emplace_back(*prepared.settings.libraryPath);
    // An on-demand build must not reuse a library that lay inside some application bundle's
    // resources.
    if (onDemand) {
        std::erase_if(saved, [](const fs::path& path) {
            return path.string().find(bundledLibraryMarker) != std::string::npos;
        });
    }
    std::optional<fs::path> libraryFolder;
    // A usable library shipped in the resources wins over anything saved. Otherwise discovery
    // tries the saved paths and, except in an on-demand build, the folders around the bundle.
    if (const fs::path shipped = resourceRoot_ / LibraryLocation::libraryFolderName;
        LibraryLocation::isUsable(shipped)) {
        libraryFolder = shipped;
    } else {
        std::vector<fs::path> anchors;
        if (!onDemand) anchors = {bundle_.bundleFolder().parent_path(), resourceRoot_};
        libraryFolder = LibraryLocation::discover(saved, anchors);
    }
    // The started access is kept only when it is for the folder actually chosen; both paths are
    // compared in standardized form. Any other held access is stopped, so no access stays open for
    // a folder the model does not use.
    if (held) {
        if (libraryFolder && platform::standardizedPath(*held) == platform::standardizedPath(*libraryFolder)) {
            libraryAccess_ = held;
        } else {
            platform::bookmarks::stopAccessing(*held);
        }
    }
    // The chosen folder is written back as both a path and a new bookmark. In an on-demand build
    // with no folder found, a stored bundled path is dropped instead.
    if (libraryFolder) {
        prepared.settings.libraryPath = libraryFolder->string();
        prepared.settings.libraryBookmark = platform::bookmarks::make(*libraryFolder);
    } else if (onDemand && prepared.settings.libraryPath &&
               prepared.settings.libraryPath->find(bundledLibraryMarker) != std::string::npos) {
        prepared.settings.libraryPath.reset();
        prepared.settings.libraryBookmark.reset();
    }

    // The media store gets the library folder, or none.
    media_ = std::make_shared<MediaStore>(dataRoot_, resourceRoot_, libraryFolder);
    // What killed imports left, before any import of this process (the store's first
    // operation). Not after a recovery or with an unreadable state: a quarantined document
    // may name files that someone still wants back.
    if (loaded.kind == StateLoadResult::Kind::loaded || loaded.kind == StateLoadResult::Kind::empty) {
        media_->removeImportLeftovers(recordedImportFiles(prepared, repository_.backup()));
    }
    removeDeploymentLeftovers(nativeDesktop_->documents());

    // Runs while ready_ is still false, so setting the state here does not reach the save step;
    // catalogChanged then derives the lists from the new state.
    setState(std::move(prepared));
    catalogChanged();
    // Both alerts go through setMessage, which holds one message, so a missing catalogue replaces
    // a recovery note shown just before it.
    if (recoveryNote) setMessage(UserMessage::make("Library recovery", *recoveryNote));
    if (catalog_.empty()) {
        setMessage(UserMessage::make("Catalog missing",
                                     "The bundled catalog could not be read. Reinstall the application package."));
    }
    // From here on every set of the state runs the save step.
    ready_ = true;

    // The state is saved explicitly, because the setState above ran before ready_. The legacy keys
    // are removed from the store only after that save returns, and only those absent from the copy
    // after the migration.
    if (libraryFolder || onDemand || migrated) {
        try {
            saveState();
            for (const std::string_view key : SettingsMigration::legacyKeys) {
                if (!legacy.object(key)) defaults.removeObject(key);
            }
        } catch (const std::exception& error) {
            // A failed save leaves the legacy keys in the store, so the next launch migrates them
            // again.
            fail("Could not save library location", error);
        }
    }
    engine_->setSettings(state_.settings);
    // The engine may outlive the model through a task that still holds it; the QPointer makes a
    // late callback do nothing once the model is gone.
    engine_->setOnDisplaysChanged([model = QPointer<AppModel>(this)] {
        if (model) model->handleDisplayChange();
    });
    // Mirrors the login item's current status without registering or unregistering anything.
    setLoginEnabled(loginItem_.status() == platform::LoginItemStatus::enabled);
    rearmAutomationTimer();
    count("launches");
    nativeDesktop_->onDeclined = [model = QPointer<AppModel>(this)] {
        if (model) model->count("native_desktop_declined");
    };
    startStartupTasks();
}

// Handlers are cleared before the model goes away, because the shared services can outlive it.
AppModel::~AppModel() {
    // The services outlive the model where a task still holds them; their handlers
    // must not reach a model that is gone.
    engine_->setOnDisplaysChanged({});
    nativeDesktop_->onDeclined = {};
    if (posterPrefetch_) posterPrefetch_->cancel();
    // Stops the access held since creation, at most once, matching the startAccessing kept in the
    // constructor.
    if (libraryAccess_) platform::bookmarks::stopAccessing(*libraryAccess_);
}

// The injected folder wins; otherwise the platform's data home is used.
fs::path AppModel::applicationSupportFolder() const {
    return environment_.applicationSupport ? *environment_.applicationSupport : platform::folders::dataHome();
}

// Precedence: the explicit argument, then a valid SKYLOOM_DATA_DIR, then the preview or default
// folder name inside applicationSupport. A rejected environment value falls through to the folder
// names.
fs::path AppModel::dataFolderFor(const std::optional<fs::path>& argument, const platform::AppBundle& bundle,
                                 const fs::path& applicationSupport) {
    if (argument) return *argument;
    if (auto fromEnvironment = dataFolderFromEnvironment()) return *fromEnvironment;
    const bool review = infoFlag(bundle, "SkyloomPreviewMode");
    return applicationSupport / (review ? reviewDataFolderName : defaultDataFolderName);
}

fs::path AppModel::defaultDataFolder() const { return applicationSupportFolder() / defaultDataFolderName; }

// ---- Publication ----

void AppModel::setPage(Page value) { assign(page_, value, &AppModel::pageChanged); }
void AppModel::setSelection(OptionalWallpaper value) {
    assign(selection_, std::move(value), &AppModel::selectionChanged);
}
void AppModel::setHeroIndex(int value) { assign(heroIndex_, value, &AppModel::heroIndexChanged); }

// Computed before assign overwrites searchVisible_, so "searches_run" is counted only on a change
// from hidden to shown.
void AppModel::setSearchVisible(bool value) {
    const bool shown = value && !searchVisible_;
    assign(searchVisible_, value, &AppModel::searchVisibleChanged);
    if (shown) count("searches_run");
}

// Results are recomputed and timed even when the text is equal, so a set always brings the results
// up to date.
void AppModel::setSearchText(std::string value) {
    assign(searchText_, std::move(value), &AppModel::searchTextChanged);
    setSearchResults(
        Diagnostics::measure(PerformanceSpan::searchQuery, "search", std::nullopt, [&] { return updateSearchResults(); }));
}

void AppModel::setSearchResults(WallpaperList value) {
    assign(searchResults_, std::move(value), &AppModel::searchResultsChanged);
}
void AppModel::setReturnToSearch(bool value) { assign(returnToSearch_, value, &AppModel::returnToSearchChanged); }
void AppModel::setCreatingPlaylist(bool value) {
    assign(creatingPlaylist_, value, &AppModel::creatingPlaylistChanged);
}
void AppModel::setAvailablePreviews(IDSet value) {
    assign(availablePreviews_, std::move(value), &AppModel::availablePreviewsChanged);
}

// Signals even for an equal query, then recomputes results every time.
void AppModel::setQuery(CatalogQuery value) {
    assignAlways(query_, std::move(value), &AppModel::queryChanged);
    updateResults();
}

void AppModel::setResults(WallpaperList value) { assign(results_, std::move(value), &AppModel::resultsChanged); }

// The changes are computed before the move, against the old state.
void AppModel::setState(PersistentState value) {
    const StateChanges changes = StateChanges::between(state_, value);
    state_ = std::move(value);
    stateSet(changes);
}

// Compares only the settings, so only settings fields can show up as changed.
void AppModel::setSettings(AppSettings value) {
    const StateChanges changes = StateChanges::between(state_.settings, value);
    state_.settings = std::move(value);
    stateSet(changes);
}

// stateChanges_ keeps only this set's fields, while unsaved_ collects every field since the last
// successful save. Derived lists are only marked stale here; the save step rebuilds them. The save
// step runs even when nothing changed, once the model is ready.
void AppModel::stateSet(StateChanges changes) {
    stateChanges_ = changes;
    unsaved_ |= changes;
    if (changes.touches({StateField::favorites, StateField::history, StateField::imports})) libraryItemsStale_ = true;
    if (changes.touches({StateField::history, StateField::favoriteHistory, StateField::hiddenHomeRails,
                         StateField::homeRailOrder}))
        homeRailsStale_ = true;
    if (changes.any()) emit persistentStateChanged();
    if (ready_) stateChanged();
}

// libraryItems is recomputed even when the set is equal.
void AppModel::setDownloaded(IDSet value) {
    assign(downloaded_, std::move(value), &AppModel::downloadedChanged);
    updateLibraryItems();
}

void AppModel::setLibrarySection(LibrarySection value) {
    assign(librarySection_, value, &AppModel::librarySectionChanged);
    updateLibraryItems();
}

void AppModel::setPicker(OptionalPicker value) { assignAlways(picker_, std::move(value), &AppModel::pickerChanged); }
void AppModel::setEditingPlaylist(OptionalPlaylist value) {
    assign(editingPlaylist_, std::move(value), &AppModel::editingPlaylistChanged);
}
void AppModel::setMessage(OptionalMessage value) {
    assignAlways(message_, std::move(value), &AppModel::messageChanged);
}
void AppModel::setToast(OptionalText value) { assign(toast_, std::move(value), &AppModel::toastChanged); }
void AppModel::setOperation(OptionalText value) { assign(operation_, std::move(value), &AppModel::operationChanged); }
void AppModel::setApplyingID(OptionalText value) {
    assign(applyingID_, std::move(value), &AppModel::applyingIDChanged);
}
void AppModel::setManuallyPaused(bool value) { assign(manuallyPaused_, value, &AppModel::manuallyPausedChanged); }

// Hiding the browser cancels the poster prefetch on every false set, even when it was already
// hidden.
void AppModel::setBrowserVisible(bool value) {
    assign(browserVisible_, value, &AppModel::browserVisibleChanged);
    if (!value) cancelPosterPrefetch();
}

void AppModel::setDisplays(ScreenList value) { assign(displays_, std::move(value), &AppModel::displaysChanged); }
void AppModel::setTargetDisplay(std::string value) {
    assign(targetDisplay_, std::move(value), &AppModel::targetDisplayChanged);
}
void AppModel::setLoginEnabled(bool value) { assign(loginEnabled_, value, &AppModel::loginEnabledChanged); }
void AppModel::setLibraryRevision(int value) { assign(libraryRevision_, value, &AppModel::libraryRevisionChanged); }
void AppModel::setDeliveryManifest(OptionalManifest value) {
    assignAlways(deliveryManifest_, std::move(value), &AppModel::deliveryManifestChanged);
}
void AppModel::setAvailableUpdate(OptionalRelease value) {
    assign(availableUpdate_, std::move(value), &AppModel::availableUpdateChanged);
}
void AppModel::setStorageOriginalBytes(std::int64_t value) {
    assign(storageOriginalBytes_, value, &AppModel::storageOriginalBytesChanged);
}
void AppModel::setStorageCacheBytes(std::int64_t value) {
    assign(storageCacheBytes_, value, &AppModel::storageCacheBytesChanged);
}
void AppModel::setCatalog(WallpaperList value) {
    assign(catalog_, std::move(value), &AppModel::catalogWallpapersChanged);
}
void AppModel::setCategories(CategoryList value) {
    assignAlways(categories_, std::move(value), &AppModel::categoriesChanged);
}
void AppModel::setNativeDesktopDisplays(IDSet value) {
    assign(nativeDesktopDisplays_, std::move(value), &AppModel::nativeDesktopDisplaysChanged);
}
void AppModel::setShowSettings(Callback value) {
    assignAlways(showSettings_, std::move(value), &AppModel::showSettingsChanged);
}
void AppModel::setShowMainWindow(Callback value) {
    assignAlways(showMainWindow_, std::move(value), &AppModel::showMainWindowChanged);
}
void AppModel::setMenuChanged(Callback value) {
    assignAlways(menuChanged_, std::move(value), &AppModel::menuChangedChanged);
}
// The stale flags are raised before the signal, so a slot that runs during the emit already sees
// both lists as needing a rebuild.
void AppModel::setAllWallpapers(WallpaperList value) {
    libraryItemsStale_ = homeRailsStale_ = true;
    assign(allWallpapers_, std::move(value), &AppModel::allWallpapersChanged);
}
// Always a fresh shared index, so a holder of the previous pointer keeps the old index unchanged;
// signals every time.
void AppModel::setSearchIndex(CatalogIndex value) {
    searchIndex_ = std::make_shared<const CatalogIndex>(std::move(value));
    emit searchIndexChanged();
}
void AppModel::setFreshWallpapers(WallpaperList value) {
    homeRailsStale_ = true;
    assign(freshWallpapers_, std::move(value), &AppModel::freshWallpapersChanged);
}
void AppModel::setMostDownloaded(WallpaperList value) {
    homeRailsStale_ = true;
    assign(mostDownloaded_, std::move(value), &AppModel::mostDownloadedChanged);
}
void AppModel::setCuratedSections(CuratedSectionList value) {
    homeRailsStale_ = true;
    assign(curatedSections_, std::move(value), &AppModel::curatedSectionsChanged);
}
// A list set from outside is marked stale, so the next save step derives it again from its inputs.
void AppModel::setLibraryItems(WallpaperList value) {
    libraryItemsStale_ = true;
    assign(libraryItems_, std::move(value), &AppModel::libraryItemsChanged);
}
void AppModel::setReclaimableDownloads(IDList value) {
    assign(reclaimableDownloads_, std::move(value), &AppModel::reclaimableDownloadsChanged);
}
void AppModel::setReclaimableBytes(std::int64_t value) {
    assign(reclaimableBytes_, value, &AppModel::reclaimableBytesChanged);
}
void AppModel::setWelcomeVisible(bool value) { assign(welcomeVisible_, value, &AppModel::welcomeVisibleChanged); }

// ---- Run-mode flags ----

bool AppModel::isReviewBuild() const { return infoFlag(bundle_, "SkyloomPreviewMode"); }

// Read from the bundle on every call, never cached.
bool AppModel::isOnDemandBuild() const { return infoFlag(bundle_, "SkyloomOnDemand"); }

// Injected arguments replace the process's own arguments entirely.
std::vector<std::string> AppModel::arguments() const {
    return environment_.arguments ? *environment_.arguments : processArguments();
}

// "--self-check" and "--delivery-check" are headless but not diagnostic.
bool AppModel::isDiagnosticRun() const {
    return containsArgument(arguments(), {"--benchmark", "--benchmark-cold", "--render-views", "--energy"});
}

bool AppModel::rendersViews() const { return containsArgument(arguments(), {"--render-views"}); }

// Always reads the real process arguments, never an injected environment's.
bool AppModel::runsHeadless() { return runsHeadless(processArguments()); }

bool AppModel::runsHeadless(const std::vector<std::string>& arguments) {
    return containsArgument(arguments, {"--self-check", "--delivery-check", "--benchmark", "--benchmark-cold",
                                        "--render-views", "--energy"});
}

// ---- The long-operation slot ----

void AppModel::cancelOperation() {
    // The generation is raised first, so a running restore stops before its next display.
    ++restorationGeneration_;
    activeOperation_.reset();
    if (operationTask_) {
        // Cancelling only signals the task; the task is dropped here without waiting for it to
        // finish.
        operationTask_->cancel();
        operationTask_.reset();
    }
    setOperation(std::nullopt);
    setApplyingID(std::nullopt);
}

// ---- Misc ----

void AppModel::openWallpaperSettings() {
    // Linux desktops have no settings page of the system wallpaper path to open, so
    // this does nothing but say so in the log.
    Diagnostics::app().notice("The system wallpaper settings are not available on this desktop");
}

}  // namespace vividra
