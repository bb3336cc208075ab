#pragma once
// The extension's reader of the application's desktop configuration
// ("skyloom-desktop.json"): which video a surface of the managed choice plays on each
// display, the playback level the configuration's pause rules give it, the refresh on
// "desktopChanged", the diagnostics snapshot and the extension's 3 s policy timer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Power/LowPowerMode.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/X11/WindowServer.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Library/VariantSelection.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"
#include "SkyloomExtension/Power/PowerState.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

namespace vividra::extension {

class VideoLibrary;
class WallpaperState;

// What the managed desktop reads and where its work runs. Unset: the container's Documents
// folder, the shared registry and library, power-profiles-daemon on the system bus, the X
// display, the shared notification centre, the lifecycle queue, the system clock, the
// shared log, `SkyloomExtension::recomputeAndApplyPolicy` and no snapshot invalidation.
struct ManagedDesktopEnvironment {
    std::filesystem::path documents;
    WallpaperState* state = nullptr;
    VideoLibrary* library = nullptr;
    // What the variant selectors that a refresh installs read.
    VariantSelectorSources variantSources;
    std::shared_ptr<platform::LowPowerMode> lowPowerMode;
    std::shared_ptr<platform::WindowServer> windowServer;
    const platform::NotificationCenter* notifications = nullptr;
    SerialQueue* queue = nullptr;
    const platform::Clock* clock = nullptr;
    ExtensionLog* log = nullptr;
    // The process whose own windows never count as full screen; 0: this process.
    pid_t ownPid = 0;
    // Recomputes and applies every surface's level and speed.
    std::function<void()> recomputePolicy;
    // Tells the agent to drop its cached snapshots of this provider (unset: the settings push).
    std::function<void()> invalidateSnapshots;
};

class ManagedDesktop {
public:
    static constexpr const char* diagnosticsNotification = "vov.azizid.Adarevo.desktopDiagnostics";
    static constexpr const char* diagnosticsFilename = "desktop-diagnostics.json";
    static constexpr std::chrono::seconds policyInterval{3};
    static constexpr std::chrono::milliseconds policyLeeway{500};
    // A window counts as full screen when each edge lies closer than this to the display's.
    static constexpr double fullscreenTolerance = 3.0;

    using Environment = ManagedDesktopEnvironment;

    // Starts with the empty configuration (no assignments, not enabled, not paused, speed
    // 1.0, no pause rule), then reads the file once.
    explicit ManagedDesktop(Environment environment = {});
    ManagedDesktop(const ManagedDesktop&) = delete;
    ManagedDesktop& operator=(const ManagedDesktop&) = delete;
    ~ManagedDesktop();

    // The process's managed desktop, made on first use; never destroyed.
    static ManagedDesktop& shared();

    // Reads the configuration again; a missing, unreadable or undecodable file keeps the
    // one in force. Silent.
    void reload();
    // The configuration in force. Any thread.
    NativeDesktopConfiguration configuration() const;

    // None for no choice; any choice but the managed one unchanged; for the managed one the
    // video the configuration assigns to the display's key (see `displayKey`), else the
    // smallest key's. Any thread.
    std::optional<std::string> resolve(const std::optional<std::string>& choice,
                                       std::optional<std::uint32_t> displayID) const;
    // The key the application records display `displayID` under: the EDID UUID of the
    // RandR output of that number, else "display-" and the number.
    std::string displayKey(std::uint32_t displayID) const;

    // Reload, rescan the library, switch every managed surface to its video, reapply the
    // policies; a change of assignments also makes the managed choice current and drops
    // the agent's snapshots. Run it on the lifecycle queue.
    void refresh();
    // Observes "desktopChanged" (a refresh) and "desktopDiagnostics" (the snapshot), each
    // handed to the lifecycle queue, and starts the policy timer. Once at the extension's start.
    void observeChanges();

    // The level of a surface that shows the managed choice: paused by the configuration's
    // rules, else the general rule without the preferences. Any thread.
    PlaybackPolicy policy(const PowerState& power, std::string_view activity,
                          std::optional<std::uint32_t> displayID) const;

    // Whether one of `windows` (the window server's list) is a normal window of another
    // process than `ownPid` that covers `display` to within the tolerance. Pure.
    static bool coversDisplay(const std::vector<x11::WindowRecord>& windows, const x11::Rect& display, pid_t ownPid);

private:
    friend struct ManagedDesktopTestAccess;
    // Writes "desktop-diagnostics.json"; runs on the lifecycle queue.
    void writeDiagnostics();
    bool hasFullscreenWindow(std::uint32_t displayID) const;
    std::optional<x11::Output> output(std::uint32_t displayID) const;

    Environment environment_;
    std::filesystem::path configurationURL_;
    ExtensionLog& log_;
    mutable std::mutex lock_;
    NativeDesktopConfiguration configuration_;

    std::mutex observationLock_;
    std::unique_ptr<platform::NotificationCenter::Observation> observation_;
    std::shared_ptr<RepeatingTimer> policyTimer_;
};

// The time of writing as the diagnostics give it: ISO 8601, UTC, whole seconds
// ("2026-03-01T09:41:07Z").
std::string internetDateTime(double secondsSince1970);

}  // namespace vividra::extension
