#pragma once
// The extension's principal object: its start-up binds the extension to the wallpaper
// framework and starts the services and observers; it hands every agent connection to the
// connection set-up, and it is the one place that works the playback policy out again.

#include <array>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Power/SessionEvents.hpp"
#include "WallpaperExtensionKit/Runtime/ExtensionRuntime.hpp"

namespace vividra::kit {
class ClassRegistry;
}

namespace vividra::extension {

class ExtensionLog;
class PowerMonitor;
class WallpaperExtensionConfig;
class WallpaperPrefs;
class WallpaperState;

// Where the start-up's observers listen. Unset: the running executable's class registry,
// the process's system and session buses.
struct ExtensionStartEnvironment {
    kit::ClassRegistry* registry = nullptr;
    std::string systemBus;
    std::string sessionBus;
};

class SkyloomExtension final : public kit::ExtensionPrincipal {
public:
    // The framework classes the extension relies on, in the order they are checked.
    static constexpr std::array<std::string_view, 5> criticalClasses = {
        "WallpaperRemoteContextXPC", "WallpaperSnapshotXPC", "WallpaperCreationRequestXPC",
        "WallpaperSettingsViewModelsXPC", "WallpaperIDXPC"};
    // The notification the application posts when it changed the video library.
    static constexpr std::string_view libraryChangedNotification = "vov.azizid.Adarevo.libraryChanged";
    static constexpr std::chrono::milliseconds firstPushDelay{2000};
    static constexpr std::chrono::milliseconds wakeRecheckDelay{1000};

    // The start-up, on the main thread: loads the framework; when it does not load, logs
    // the loader's error and stays inert. Otherwise checks the critical classes, scans the
    // video library and starts the observers, the power monitor and the power-state task,
    // and schedules the first settings push.
    explicit SkyloomExtension(ExtensionStartEnvironment environment = {});
    // Stops the observers and the power-state task (the process is ending).
    ~SkyloomExtension() override;
    SkyloomExtension(const SkyloomExtension&) = delete;
    SkyloomExtension& operator=(const SkyloomExtension&) = delete;

    // Whether the framework loaded (fixed when the constructor returns).
    bool isLoaded() const { return loaded_; }
    // A new connection set-up (it keeps nothing between connections).
    WallpaperExtensionConfig configuration() const;
    // Hands the connection to `configuration()`.
    bool accept(const std::shared_ptr<kit::Connection>& connection) override;
    // The caller check of `configuration()`, with its lines.
    bool acceptSurfaceChannel(const kit::Connection& connection) override;

    // The presentation mode is "locked" while the screen is locked, else the agent's last;
    // with the agent's activity state and the power monitor's state, every surface's level
    // and speed are applied without ramps. Any thread; the last call wins.
    static void recomputeAndApplyPolicy();
    // The same over the given objects.
    static void recomputeAndApplyPolicy(const WallpaperState& state, WallpaperPrefs& prefs, const PowerMonitor& power);

    // The runtime-layout check: the names of `criticalClasses` that `registry` lacks, in
    // order, and the line that reports them (logged to `log`).
    static std::vector<std::string> verifyRuntimeLayout(kit::ClassRegistry& registry, ExtensionLog& log);

    // The handlers of the observers, on the main thread.
    static void libraryDidChange();
    static void displaysDidSleep();
    static void displaysDidWake();
    static void screenDidLock();
    static void screenDidUnlock();

private:
    void observeLibraryChanges();
    void observeDisplaySleepWake();
    void observeScreenLockState();
    // Starts following the buses with the handlers of the two steps above; a missing bus
    // is logged once.
    void startSessionEvents();
    void startPowerStateTask();

    ExtensionStartEnvironment environment_;
    bool loaded_ = false;
    std::shared_ptr<void> libraryObservation_;
    std::unique_ptr<platform::SessionEvents> sessionEvents_;
    platform::SessionEvents::Handlers sessionHandlers_;  // filled by the two observing steps
    std::jthread powerStateTask_;
};

}  // namespace vividra::extension
