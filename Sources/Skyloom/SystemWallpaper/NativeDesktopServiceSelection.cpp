// Selecting the extension's choice in the system wallpaper store, and the displays the
// store serves with it: the store file's side of the native desktop service.
#include <exception>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/Folders.hpp"
#include "Platform/PropertyList/PropertyList.hpp"
#include "Platform/System/Processes.hpp"
#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/Concurrency/ProcessWait.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Media/MediaFailure.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Support/Uuid.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace vividra {

namespace fs = std::filesystem;
namespace plist = platform::plist;

namespace {

// Maps each screen to its store display key; screens that share a key collapse into one entry, and
// no screens give an empty set, which `select` then compares with the connected set.
std::set<std::string> storeDisplayKeys(const std::vector<platform::DisplayScreen>& screens) {
    std::set<std::string> keys;
    for (const platform::DisplayScreen& screen : screens) keys.insert(platform::displayKey(screen));
    return keys;
}

// The store's document; a store whose top is not a dictionary cannot be rewritten.
plist::Dictionary storeDocument(const std::string& bytes) {
    // A malformed store makes the parse throw, and `select` passes that error on before anything
    // is written.
    plist::Value root = plist::parse(bytes);
    plist::Dictionary* document = root.as<plist::Dictionary>();
    if (document == nullptr) throw NativeWallpaperSelection::Failure::unsupportedStore();
    return std::move(*document);
}

}  // namespace

// Screens and home stay empty here, so `connectedDisplays` makes its own screens on first use and
// `home` asks the folders on every call.
NativeDesktopService::Environment NativeDesktopService::Environment::standard() {
    return Environment{
        .screens = nullptr,
        .home = std::nullopt,
        .agentRestartTool = fs::path(NativeDesktopService::agentRestartTool),
        .agentName = std::string(NativeDesktopService::agentName),
        .systemVersion = [] { return NativeDesktopAvailability::currentSystemVersion(); },
        .clock = &platform::SystemClock::shared(),
        .scheduler = &tasks::MainThreadScheduler::shared(),
    };
}

fs::path NativeDesktopService::home() const { return environment_.home ? *environment_.home : platform::folders::home(); }

// The screens made here are stored in `environment_`, so later calls reuse them, and `ownScreens_`
// keeps them alive as long as the service.
std::set<std::string> NativeDesktopService::connectedDisplays() {
    if (environment_.screens == nullptr) {
        if (!ownScreens_) ownScreens_ = std::make_unique<platform::X11Screens>();
        environment_.screens = ownScreens_.get();
    }
    return storeDisplayKeys(environment_.screens->screens());
}

QCoro::Task<void> NativeDesktopService::select(NativeWallpaperSelection::Surface surface, std::string choice,
                                               std::vector<platform::DisplayScreen> screens,
                                               std::optional<NativeDesktopAdvisory> advisory, std::stop_token stop) {
    // `targets == connected` tells `applying` whether the chosen screens are all the connected
    // ones: targets {A} with connected {A, B} passes false.
    const std::set<std::string> connected = connectedDisplays();
    const std::set<std::string> targets = storeDisplayKeys(screens);
    const fs::path folder = home();
    const fs::path store = folder / storePath;

    // Read and check; nothing is changed yet.
    const std::string oldBytes = platform::files::read(store, plist::maximumBytes);
    const plist::Dictionary document = storeDocument(oldBytes);
    const NativeDesktopAvailability::State state =
        NativeDesktopAvailability::state(environment_.systemVersion(), advisory, document);
    // A decline comes before the backup and the write, so the store is left untouched.
    if (!state.isAvailable()) {
        Diagnostics::delivery().notice("native desktop declined: " + state.detail().value_or(""));
        if (onDeclined) onDeclined();
        throw NativeDesktopUnavailable(state);
    }
    // Property list dates count from their own reference date, so `referenceDateOffset` is taken
    // off the clock's time.
    const plist::Date now{environment_.clock->now() - referenceDateOffset};
    const plist::Dictionary rewritten =
        NativeWallpaperSelection::applying(document, surface, choice, targets, connected, targets == connected, now);
    const std::string newBytes = plist::writeBinary(rewritten);

    // Each call writes a fresh backup under a random name, so earlier backups stay and nothing
    // here removes them.
    const fs::path backups = folder / backupsPath;
    fs::create_directories(backups);
    platform::files::writeAtomically(backups / (uuid::random() + ".plist"), oldBytes);

    // After this check a stop no longer prevents the write; it can only end the waits below, and
    // that failure restores the old store.
    platform::checkCancellation(stop);
    // Another program may have written the store since it was read: its choice stays.
    if (platform::files::read(store, plist::maximumBytes) != oldBytes) throw MediaFailure::invalid(selectionChangedText);
    // The store is read again just before this write, so a change made since the first read ends
    // the call with `selectionChangedText`, and the other program's choice stays.
    platform::files::writeAtomically(store, newBytes);

    // From here on a failure puts the old store back while the store still holds ours.
    bool agentRestarted = false;
    // The error is kept and handled after the try block, because C++ does not allow `co_await`
    // inside a catch handler.
    std::exception_ptr failure;
    try {
        platform::ChildProcess tool = launchAgentRestart();
        // This is set only once the launch succeeded; if the launch throws, the agent was never
        // restarted, so no second restart follows the restore.
        agentRestarted = true;
        // A false result means the tool outlived `agentRestartTimeLimit` (5 seconds); any error
        // thrown by the wait is caught below like the others.
        if (!co_await tasks::waitForExit(tool, agentRestartTimeLimit, *environment_.clock, *environment_.scheduler,
                                         pollInterval, stop)) {
            tool.terminate();
            throw MediaFailure::invalid(agentUnrefreshedText);
        }
        co_await tasks::sleep(*environment_.scheduler, settleDelay, stop);
        const plist::Dictionary readBack = storeDocument(platform::files::read(store, plist::maximumBytes));
        // This check catches a selection that another program replaced while the agent settled for
        // `settleDelay`.
        if (!NativeWallpaperSelection::showsOnAll(readBack, targets, surface, choice)) {
            throw MediaFailure::invalid(selectionReplacedText);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    // The agent may have loaded the store this call wrote: once the old file is back,
    // it is restarted again so that it shows what the store holds. However that restart
    // ends, the error is the selection's.
    if (restoreIfOurs(store, oldBytes, newBytes) && agentRestarted) {
        try {
            platform::ChildProcess tool = launchAgentRestart();
            if (!co_await tasks::waitForExit(tool, agentRestartTimeLimit, *environment_.clock,
                                             *environment_.scheduler, pollInterval, std::stop_token())) {
                tool.terminate();
            }
        } catch (const std::exception&) {
        }
    }
    std::rethrow_exception(failure);
}

platform::ChildProcess NativeDesktopService::launchAgentRestart() const {
    return platform::ChildProcess::launch(environment_.agentRestartTool,
                                          {"-u", platform::systemInfo::userName(), environment_.agentName}, false);
}

// Any read or write error also gives false, and that skips the second restart in `select`.
bool NativeDesktopService::restoreIfOurs(const fs::path& store, const std::string& oldBytes,
                                         const std::string& newBytes) const {
    try {
        if (platform::files::read(store, plist::maximumBytes) != newBytes) return false;
        platform::files::writeAtomically(store, oldBytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A missing, unreadable or non-dictionary store gives an empty set instead of throwing, and
// nothing is cached between calls.
std::set<std::string> NativeDesktopService::configuredDisplays(
    const std::vector<platform::DisplayScreen>& screens) const {
    std::string bytes;
    try {
        bytes = platform::files::read(home() / storePath, plist::maximumBytes);
    } catch (const std::exception&) {
        return {};
    }
    const std::optional<plist::Dictionary> store = plist::parseDictionary(bytes);
    if (!store) return {};
    return NativeDesktopSelection::configuredDisplays(*store, storeDisplayKeys(screens));
}

}  // namespace vividra
