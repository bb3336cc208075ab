// The principal object: the start-up, the observers' handlers and the policy recompute.
#include "SkyloomExtension/Host/SkyloomExtension.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstring>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Host/SettingsPush.hpp"
#include "SkyloomExtension/Host/WallpaperExtensionConfig.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Logging/LogText.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/ManagedDesktop.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"

namespace vividra::extension {

namespace {

// Runs `work` on the main thread after `delay`: the main queue's scheduler times it.
void postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    // Timing and execution take two hops: the main queue's scheduler waits out the delay, then the
    // work is posted to the extension runtime, so it runs where the runtime runs posted work.
    mainQueue().asyncAfter(delay, [work = std::move(work)]() mutable { kit::ExtensionRuntime::post(std::move(work)); });
}

std::string busLine(const char* bus, int error, const char* what) {
    // For example, busLine("System", ENOENT, "x") gives "[Extension] System bus unavailable (No
    // such file or directory) — x not followed" with glibc's message text.
    return fmt::format("[Extension] {} bus unavailable ({}) — {} not followed", bus, std::strerror(error), what);
}

}  // namespace

SkyloomExtension::SkyloomExtension(ExtensionStartEnvironment environment) : environment_(std::move(environment)) {
    kit::ClassRegistry& registry =
        environment_.registry ? *environment_.registry : kit::ClassRegistry::forRunningExecutable();
    const auto pid = static_cast<long>(::getpid());
    // When the registry fails to load, loaded_ stays false and the constructor returns early. No
    // scan, observer, push or power task is started, and the destructor then only resets empty
    // members. loadError() with no text is logged as an empty string.
    if (!registry.load()) {
        extensionLog(fmt::format("INIT (PID: {}) — dlopen failed: {}", pid, registry.loadError().value_or("")));
        return;
    }
    loaded_ = true;
    extensionLog(fmt::format("INIT (PID: {}) — WallpaperExtensionKit loaded", pid));
    // The list of missing classes is only logged here; start-up goes on even when critical classes
    // are absent.
    verifyRuntimeLayout(registry, ExtensionLog::shared());
    // The library is scanned before the first push is scheduled, so the first view models are
    // built from a scanned library.
    VideoLibrary::shared().scan();
    observeLibraryChanges();
    ManagedDesktop::shared().observeChanges();
    // The first push: the agent has had time to connect.
    mainQueue().asyncAfter(firstPushDelay, [] { WorkerPool::shared().run([] { SettingsPush::shared().push(); }); });
    // These two calls only fill sessionHandlers_. They must come before startSessionEvents(),
    // which hands the handlers over when it starts.
    observeDisplaySleepWake();
    observeScreenLockState();
    startSessionEvents();
    WallpaperPrefs::shared().observeChanges();
    PowerMonitor::shared().startMonitoring();
    startPowerStateTask();
}

SkyloomExtension::~SkyloomExtension() {
    // The power task is stopped first, so it posts no further policy changes while the observers
    // and renderers below are torn down.
    powerStateTask_ = {};  // asks it to stop and waits
    sessionEvents_.reset();
    libraryObservation_.reset();
    // The process is ending: the agent's requests already queued run first (an acquire in
    // flight may still store a renderer), then every renderer is stopped and let go, which
    // joins its threads, so that none outlives `main` and meets what the exit destroys.
    Lifecycle::queue().sync([] {});
    WallpaperState::shared().tearDownAll();
}

WallpaperExtensionConfig SkyloomExtension::configuration() const {
    // Each call builds a fresh default configuration; accept() and acceptSurfaceChannel() each
    // make their own.
    return WallpaperExtensionConfig();
}

bool SkyloomExtension::accept(const std::shared_ptr<kit::Connection>& connection) {
    return configuration().accept(connection);
}

// A surface channel is only admitted or refused by its caller, while an ordinary connection goes
// through the configuration's full accept().
bool SkyloomExtension::acceptSurfaceChannel(const kit::Connection& connection) {
    return configuration().admitsCaller(connection);
}

std::vector<std::string> SkyloomExtension::verifyRuntimeLayout(kit::ClassRegistry& registry, ExtensionLog& log) {
    // The names are collected in criticalClasses order, and exactly one log line is written either
    // way. The caller may use the returned list.
    std::vector<std::string> missing;
    for (const std::string_view name : criticalClasses)
        if (!registry.lookUpClass(name)) missing.emplace_back(name);
    if (missing.empty()) {
        log.write(fmt::format("  [SelfCheck] Runtime layout OK — all {} critical classes present", criticalClasses.size()));
    } else {
        log.write(fmt::format("  [SelfCheck] UNSUPPORTED RUNTIME — missing: {}. Rendering/snapshots may be degraded.",
                              fmt::join(missing, ", ")));
    }
    return missing;
}

void SkyloomExtension::observeLibraryChanges() {
    // observe() may throw. In that case libraryObservation_ stays empty and the library is not
    // rescanned on a change, but start-up continues.
    try {
        libraryObservation_ = platform::NotificationCenter::shared().observe(
            {std::string(libraryChangedNotification)},
            [](const std::string&) { kit::ExtensionRuntime::post(&SkyloomExtension::libraryDidChange); });
    } catch (const std::exception& error) {
        extensionLog(std::string("[Extension] Library change notifications unavailable: ") + error.what());
    }
}

void SkyloomExtension::observeDisplaySleepWake() {
    sessionHandlers_.willSleep = [] { kit::ExtensionRuntime::post(&SkyloomExtension::displaysDidSleep); };
    sessionHandlers_.didWake = [] { kit::ExtensionRuntime::post(&SkyloomExtension::displaysDidWake); };
}

void SkyloomExtension::observeScreenLockState() {
    sessionHandlers_.screenLocked = [] { kit::ExtensionRuntime::post(&SkyloomExtension::screenDidLock); };
    sessionHandlers_.screenUnlocked = [] { kit::ExtensionRuntime::post(&SkyloomExtension::screenDidUnlock); };
}

void SkyloomExtension::startSessionEvents() {
    // Each bus reports its own error code, read with strerror. A failure on one bus is logged and
    // does not stop the other bus or the rest of start-up.
    sessionEvents_ = std::make_unique<platform::SessionEvents>(environment_.systemBus, environment_.sessionBus);
    const auto started = sessionEvents_->start(sessionHandlers_);
    if (started.systemBusError != 0)
        extensionLog(busLine("System", started.systemBusError, "display sleep and the session lock are"));
    if (started.sessionBusError != 0)
        extensionLog(busLine("Session", started.sessionBusError, "the screen saver is"));
}

void SkyloomExtension::startPowerStateTask() {
    // The jthread's stop token is passed to next(). The loop ends when next() yields nothing,
    // either on a stop request or at the end of the stream.
    powerStateTask_ = std::jthread([stream = PowerMonitor::shared().stateChanges()](std::stop_token stop) mutable {
        while (const auto power = stream.next(stop)) {
            // Each power state is copied into the closure and applied on the runtime. The state's
            // presentation mode is used as it stands, without the "locked" substitution that
            // recomputeAndApplyPolicy() makes.
            kit::ExtensionRuntime::post([power = *power] {
                const WallpaperState& state = WallpaperState::shared();
                WallpaperPrefs::shared().applyPolicies(state.presentationMode(), state.activityState(), power, false);
            });
        }
    });
}

void SkyloomExtension::libraryDidChange() {
    // The rescan runs right away. Only the push is debounced, and the hop to the main queue is
    // needed because SettingsPush::libraryDidChange() may run only there.
    VideoLibrary::shared().scan();
    extensionLog("[Extension] Library changed notification received, re-scanned");
    // The push's debounce lives on the main queue.
    mainQueue().async([] { SettingsPush::shared().libraryDidChange(); });
}

void SkyloomExtension::displaysDidSleep() {
    WallpaperState::shared().setDisplayAsleep(true);
    // On sleep every renderer is paused directly instead of through the policy. Waking recomputes
    // the policy, which decides playback again.
    WallpaperState::shared().forEachRenderer(
        [](const std::shared_ptr<VideoRenderer>& renderer) { renderer->applyPolicy(PlaybackPolicy::paused, false); });
    extensionLog("[Extension] Displays asleep — paused all renderers");
}

void SkyloomExtension::displaysDidWake() {
    WallpaperState& state = WallpaperState::shared();
    state.setDisplayAsleep(false);
    recomputeAndApplyPolicy();
    ShuffleController::shared().noteWake();
    extensionLog(fmt::format("[Extension] Displays awake — recomputed policy (locked: {})",
                             state.isScreenLocked() ? "true" : "false"));
    // After waking, the policy is recomputed at once and again after wakeRecheckDelay.
    postAfter(wakeRecheckDelay, [] { recomputeAndApplyPolicy(); });
}

void SkyloomExtension::screenDidLock() {
    // Locking only sets the flag and logs. No policy is applied until the next recompute, such as
    // on unlock or wake.
    WallpaperState::shared().setScreenLocked(true);
    extensionLog("[Extension] Screen locked");
}

void SkyloomExtension::screenDidUnlock() {
    WallpaperState::shared().setScreenLocked(false);
    recomputeAndApplyPolicy();
    ShuffleController::shared().noteWake();
    extensionLog("[Extension] Screen unlocked — recomputed policy");
}

void SkyloomExtension::recomputeAndApplyPolicy() {
    recomputeAndApplyPolicy(WallpaperState::shared(), WallpaperPrefs::shared(), PowerMonitor::shared());
}

void SkyloomExtension::recomputeAndApplyPolicy(const WallpaperState& state, WallpaperPrefs& prefs,
                                               const PowerMonitor& power) {
    // A locked screen overrides the presentation mode. For example, with the screen locked the
    // mode passed is "locked", whatever presentationMode() returns.
    const std::string mode = state.isScreenLocked() ? "locked" : state.presentationMode();
    prefs.applyPolicies(mode, state.activityState(), power.currentState(), false);
}

}  // namespace vividra::extension
