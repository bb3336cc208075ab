#pragma once
// The application's owner of the shared desktop configuration: keeps it in memory,
// reads "skyloom-desktop.json" from the extension's Documents folder at most once,
// writes it back atomically and tells the extension with "desktopChanged". It also
// selects the extension's choice in the system wallpaper store (restarting the system
// wallpaper agent) and tells which displays the store serves with it.
// Main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/System/Processes.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Platform/Screens.hpp"
#include "WallpaperCore/Catalog/NativeDesktopAdvisory.hpp"
#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/NativeWallpaperSelection.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra {

// The system path was declined; the message is the state's guidance.
class NativeDesktopUnavailable : public std::runtime_error {
public:
    explicit NativeDesktopUnavailable(NativeDesktopAvailability::State state)
        : std::runtime_error(state.guidance().value_or("")), state_(std::move(state)) {}
    const NativeDesktopAvailability::State& state() const { return state_; }

private:
    NativeDesktopAvailability::State state_;
};

class NativeDesktopService {
public:
    // The system wallpaper store and the backups of it, in the home folder.
    static constexpr std::string_view storePath = "Library/Application Support/com.apple.wallpaper/Store/Index.plist";
    static constexpr std::string_view backupsPath = "Library/Application Support/Skyloom/NativeSelectionBackups";
    static constexpr std::string_view agentRestartTool = "/usr/bin/killall";
    static constexpr std::string_view agentName = "WallpaperAgent";
    static constexpr double agentRestartTimeLimit = 5.0;  // seconds
    static constexpr std::chrono::milliseconds pollInterval{100};
    // How long the restarted agent is given before the store is read back.
    static constexpr std::chrono::milliseconds settleDelay{1200};

    static constexpr const char* selectionChangedText =
        "The wallpaper selection changed while applying. Please try Apply again.";
    static constexpr const char* agentUnrefreshedText =
        "macOS did not refresh the wallpaper. Please select Vividra in Wallpaper settings.";
    static constexpr const char* selectionReplacedText =
        "Another app or macOS changed the wallpaper selection. Pause that app, then apply again, or select "
        "Vividra in Wallpaper settings.";

    // What selecting reaches outside the service; tests replace each part. The objects
    // pointed to must outlive the service; members left empty take the standard ones.
    struct Environment {
        const platform::Screens* screens = nullptr;  // the connected screens; none: RandR's
        std::optional<std::filesystem::path> home;   // none: the user's home folder, on each call
        std::filesystem::path agentRestartTool;
        std::string agentName;
        std::function<std::string()> systemVersion;
        const platform::Clock* clock = nullptr;    // the store's dates and the restart's time limit
        platform::Scheduler* scheduler = nullptr;  // the pauses of the restart and the settling

        // RandR's screens, "/usr/bin/killall" and "WallpaperAgent", the wallpaper
        // platform's version, the system clock and the main thread's scheduler.
        static Environment standard();
    };

    // `documents` defaults to the extension container's Documents folder. Touches no file.
    explicit NativeDesktopService(std::optional<std::filesystem::path> documents = std::nullopt,
                                  platform::NotificationCenter& notifications = platform::NotificationCenter::shared(),
                                  Environment environment = Environment::standard());
    ~NativeDesktopService();
    NativeDesktopService(const NativeDesktopService&) = delete;
    NativeDesktopService& operator=(const NativeDesktopService&) = delete;

    const std::filesystem::path& documents() const { return documents_; }
    // The configuration last read from or written to the document.
    const NativeDesktopConfiguration& configuration() const { return configuration_; }
    std::filesystem::path documentPath() const { return documents_ / NativeDesktopConfiguration::filename; }

    // Called when the system path is declined while selecting the extension.
    std::function<void()> onDeclined;

    // Reads the document once, off the main thread. A read or write that happened
    // meanwhile wins over the late result. Never fails: an unreadable or undecodable
    // document leaves the configuration as it was.
    QCoro::Task<void> prepare();

    // Writes the settings and pause flag when there are assignments and they changed.
    // Throws the error of a failed write.
    void sync(const AppSettings& settings, bool paused);
    // Assigns `videoID` to every display of `displays` (others keep theirs) and writes
    // the document, also when nothing changed. Throws the error of a failed write.
    void publish(const std::string& videoID, const std::vector<std::string>& displays, const AppSettings& settings,
                 bool paused);
    // Drops the display's assignment and writes the document, also when it had none.
    void unassign(const std::string& display);

    // Makes the system wallpaper store show the extension's `choice` on `surface` of
    // `screens`: reads the store, declines (logged, `onDeclined`, NativeDesktopUnavailable)
    // when the system path is not available for it, rewrites it, keeps a backup of the
    // old file, writes the new one unless the store changed since it was read, restarts
    // the wallpaper agent and reads the store back. A failure after the write puts the
    // old file back while the store still holds what was written, and then restarts the
    // agent again so that it shows the old selection. Throws the file system's and the
    // property list's errors, NativeWallpaperSelection::Failure, NativeDesktopUnavailable,
    // MediaFailure, the tool's launch error and platform::Cancelled.
    QCoro::Task<void> select(NativeWallpaperSelection::Surface surface, std::string choice,
                             std::vector<platform::DisplayScreen> screens, std::optional<NativeDesktopAdvisory> advisory,
                             std::stop_token stop = {});

    // The display keys of `screens` whose desktop the store shows with the extension's
    // managed choice; none when the store cannot be read. Reads the store on every call.
    std::set<std::string> configuredDisplays(const std::vector<platform::DisplayScreen>& screens) const;

private:
    void readOnFirstUse();
    void adopt(const std::optional<std::string>& bytes);
    static NativeDesktopConfiguration candidate(std::map<std::string, std::string> assignments,
                                                const AppSettings& settings, bool paused);
    // The only writer of the document: folder, atomic write, then the notification.
    void commit(const NativeDesktopConfiguration& configuration);

    std::filesystem::path home() const;
    std::set<std::string> connectedDisplays();
    // Starts the tool that ends the wallpaper agent (the system starts it again).
    platform::ChildProcess launchAgentRestart() const;
    // Writes `oldBytes` back when the store still holds exactly `newBytes`; true when it did.
    bool restoreIfOurs(const std::filesystem::path& store, const std::string& oldBytes, const std::string& newBytes) const;

    std::filesystem::path documents_;
    platform::NotificationCenter& notifications_;
    Environment environment_;
    std::unique_ptr<platform::Screens> ownScreens_;  // made on first use when none was given
    NativeDesktopConfiguration configuration_;
    bool readFromDisk_ = false;
};

}  // namespace vividra
