// The managed desktop: the configuration under its lock, the display keys and the
// full-screen test through the window server, the refresh and the policy timer on the
// lifecycle queue.
#include "SkyloomExtension/State/ManagedDesktop.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "Platform/FileSystem/Files.hpp"
#include "SkyloomExtension/Host/SettingsPush.hpp"
#include "SkyloomExtension/Host/SkyloomExtension.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/SystemWallpaper/DisplayIdentity.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

namespace {

// What holds before the first successful read: nothing assigned, nothing enabled.
NativeDesktopConfiguration emptyConfiguration() {
    // Enabled is forced to false, so policy pauses every managed surface until a file has been
    // read.
    NativeDesktopConfiguration configuration;
    configuration.enabled = false;
    return configuration;
}

ManagedDesktopEnvironment withDefaults(ManagedDesktopEnvironment environment) {
    // Each unset dependency is replaced by the process-wide one and each set field is kept as
    // given; an ownPid of 0 becomes this process's id, and the invalidation default goes to the
    // settings push.
    if (environment.documents.empty()) environment.documents = ExtensionContainer::documents();
    if (!environment.state) environment.state = &WallpaperState::shared();
    if (!environment.library) environment.library = &VideoLibrary::shared();
    if (!environment.lowPowerMode) environment.lowPowerMode = std::make_shared<platform::PowerProfilesLowPowerMode>();
    if (!environment.windowServer) environment.windowServer = std::make_shared<platform::X11WindowServer>();
    if (!environment.notifications) environment.notifications = &platform::NotificationCenter::shared();
    if (!environment.queue) environment.queue = &Lifecycle::queue();
    if (!environment.clock) environment.clock = &platform::SystemClock::shared();
    if (!environment.log) environment.log = &ExtensionLog::shared();
    if (environment.ownPid == 0) environment.ownPid = ::getpid();
    if (!environment.recomputePolicy) environment.recomputePolicy = [] { SkyloomExtension::recomputeAndApplyPolicy(); };
    if (!environment.invalidateSnapshots) environment.invalidateSnapshots = [] { SettingsPush::shared().invalidateSnapshots(); };
    return environment;
}

}  // namespace

std::string internetDateTime(double secondsSince1970) {
    // Flooring before the cast rounds fractional seconds toward earlier times: 1.9 gives
    // 1970-01-01T00:00:01Z and -0.5 gives -1, that is 1969-12-31T23:59:59Z.
    const auto time = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm utc{};
    gmtime_r(&time, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Relies on environment_ being declared first: configurationURL_ and log_ are built from the
// defaulted environment_, so reordering the members would break them.
ManagedDesktop::ManagedDesktop(Environment environment)
    : environment_(withDefaults(std::move(environment))),
      configurationURL_(environment_.documents / NativeDesktopConfiguration::filename),
      log_(*environment_.log),
      configuration_(emptyConfiguration()) {
    reload();
}

ManagedDesktop::~ManagedDesktop() {
    // The observation and the timer are moved out under the lock and released after it, so the
    // waits below do not hold observationLock_.
    std::unique_ptr<platform::NotificationCenter::Observation> observation;
    std::shared_ptr<RepeatingTimer> timer;
    {
        std::lock_guard guard(observationLock_);
        observation = std::move(observation_);
        timer = std::move(policyTimer_);
    }
    observation.reset();  // waits for a callback that is handing work over
    // The tick closure holds a copy of recomputePolicy, not this. The empty sync is skipped on the
    // queue itself, where it would wait on itself.
    if (timer) timer->cancel();
    // Work already handed to the queue refers to this object: let it finish first.
    if (!environment_.queue->isCurrent()) environment_.queue->sync([] {});
}

ManagedDesktop& ManagedDesktop::shared() {
    // Allocated and never deleted, so the destructor's waits never run for the shared instance.
    static auto* desktop = new ManagedDesktop();  // kept for the process
    return *desktop;
}

void ManagedDesktop::reload() {
    // Reading and decoding happen outside lock_. Only the swap is locked, so readers never wait on
    // file I/O.
    NativeDesktopConfiguration loaded;
    try {
        loaded = NativeDesktopConfiguration::decode(
            platform::files::read(configurationURL_, NativeDesktopConfiguration::maximumBytes));
    } catch (const std::exception&) {
        return;  // missing, unreadable or not a configuration: the one in force stays
    }
    std::lock_guard guard(lock_);
    configuration_ = std::move(loaded);
}

NativeDesktopConfiguration ManagedDesktop::configuration() const {
    // Returns a copy, so a caller keeps one consistent configuration even if reload replaces it
    // meanwhile.
    std::lock_guard guard(lock_);
    return configuration_;
}

std::optional<x11::Output> ManagedDesktop::output(std::uint32_t displayID) const {
    // Searches the outputs linearly by RandR number; there is none when the list cannot be had.
    const auto outputs = environment_.windowServer->outputs();
    if (!outputs) return std::nullopt;
    for (const auto& output : *outputs)
        if (output.number == displayID) return output;
    return std::nullopt;
}

std::string ManagedDesktop::displayKey(std::uint32_t displayID) const {
    const auto found = output(displayID);
    return DisplayIdentity::key(displayID, found ? DisplayIdentity::uuid(found->edid) : std::nullopt);
}

std::optional<std::string> ManagedDesktop::resolve(const std::optional<std::string>& choice,
                                                   std::optional<std::uint32_t> displayID) const {
    // Only the managed choice is looked up; any other choice passes through unchanged.
    if (!choice) return std::nullopt;
    if (*choice != NativeDesktopConfiguration::choiceID) return choice;
    std::optional<std::string> key;
    if (displayID) key = displayKey(*displayID);
    return configuration().videoID(key);
}

void ManagedDesktop::refresh() {
    WallpaperState& state = *environment_.state;
    VideoLibrary& library = *environment_.library;
    // The assignments are copied before reload so that the test below compares the old file with
    // the new one.
    const auto before = configuration().assignments;
    reload();
    // The rescan comes before resolving, so a video that the application has just added can be
    // found by its id.
    library.scan();
    state.forContexts([&](const ActiveWallpaper& surface) {
        // A surface is skipped if it shows another choice, has no renderer, resolves to nothing,
        // or its video is missing from the library; it keeps what it was playing.
        if (surface.videoID != NativeDesktopConfiguration::choiceID || !surface.renderer) return;
        const auto videoID = resolve(surface.videoID, surface.displayID);
        if (!videoID) return;
        const auto entry = library.entry(*videoID);
        if (!entry) return;
        const auto url = library.videoURL(*entry);
        // The selector is swapped in before the switch, so both refer to the same resolved id.
        surface.renderer->setVariantSelector(makeVariantSelector(*videoID, url, environment_.variantSources));
        surface.renderer->switchVideo(url);
    });
    // Runs on every refresh, since the enabled, paused, speed or pause rules can change without
    // any assignment changing.
    environment_.recomputePolicy();
    const auto after = configuration().assignments;
    // Only a change of assignments makes the managed choice current (when some surface shows it)
    // and drops the agent's snapshots; a change of rules alone does neither.
    if (after != before) {
        if (state.hasContext(std::string(NativeDesktopConfiguration::choiceID)))
            state.setCurrentVideoID(std::string(NativeDesktopConfiguration::choiceID));
        if (environment_.invalidateSnapshots) environment_.invalidateSnapshots();
    }
    log_.write(fmt::format("[ManagedDesktop] reloaded {} display assignments", after.size()));
}

void ManagedDesktop::observeChanges() {
    SerialQueue& queue = *environment_.queue;
    std::unique_ptr<platform::NotificationCenter::Observation> observation;
    try {
        observation = environment_.notifications->observe(
        {std::string(NativeDesktopConfiguration::notification), diagnosticsNotification},
        [this, &queue](const std::string& name) {
            if (name == NativeDesktopConfiguration::notification) {
                queue.async([this] { refresh(); });
            } else {
                queue.async([this] { writeDiagnostics(); });
            }
        });
    } catch (const std::exception&) {
        // No notification folder to watch: the timer still keeps the levels current.
    }
    // The tick captures a copy of recomputePolicy, not this, and fires every 3 s with 0.5 s of
    // leeway. It is started even when observing failed.
    auto timer = queue.repeating(policyInterval, policyInterval, policyLeeway,
                                 [recompute = environment_.recomputePolicy] { recompute(); });
    std::shared_ptr<RepeatingTimer> previous;
    {
        std::lock_guard guard(observationLock_);
        observation_ = std::move(observation);
        // A second call replaces the timer and cancels the old one outside the lock, so ticks
        // never double up.
        previous = std::exchange(policyTimer_, std::move(timer));
    }
    if (previous) previous->cancel();
}

void ManagedDesktop::writeDiagnostics() {
    Json contexts = Json::array();
    environment_.state->forContexts([&](const ActiveWallpaper& surface) {
        if (surface.videoID != NativeDesktopConfiguration::choiceID || !surface.renderer) return;
        const auto& timebase = surface.renderer->timebase();
        // A surface without a display is reported as display 0, and an unresolved video as an
        // empty string. Only managed-choice surfaces with a renderer appear.
        contexts.push_back({{"asset", surface.renderer->diagnosticAssetURL().filename().string()},
                            {"contextID", surface.contextId},
                            {"displayID", surface.displayID.value_or(0)},
                            {"preview", surface.isPreview},
                            {"rate", timebase->rate()},
                            {"seconds", timebase->time().seconds()},
                            {"videoID", resolve(surface.videoID, surface.displayID).value_or("")}});
    });
    const Json document = {{"contexts", std::move(contexts)},
                           {"date", internetDateTime(environment_.clock->now())},
                           {"pid", static_cast<std::int64_t>(::getpid())}};
    std::string bytes;
    try {
        bytes = document.dump(2);  // keys sorted: the JSON object is a sorted map
    } catch (const std::exception&) {
        return;  // a name that is no UTF-8: the previous file stays
    }
    try {
        // A failed write is dropped without a log, and any previous file stays.
        platform::files::writeAtomically(environment_.documents / diagnosticsFilename, bytes);
    } catch (const std::exception&) {
    }
}

PlaybackPolicy ManagedDesktop::policy(const PowerState& power, std::string_view activity,
                                      std::optional<std::uint32_t> displayID) const {
    // One copy is taken so that every rule below reads the same file.
    const NativeDesktopConfiguration rules = configuration();
    const WallpaperState& state = *environment_.state;
    // Each check pauses at once. The window-server queries come last, so they run only when every
    // earlier rule lets playback go on.
    if (!rules.enabled || rules.paused || state.isDisplayAsleep()) return PlaybackPolicy::paused;
    if (activity.find("suspended") != std::string_view::npos) return PlaybackPolicy::paused;
    if (rules.pauseLowPower && environment_.lowPowerMode->isEnabled()) return PlaybackPolicy::paused;
    // On battery the surface pauses at 19 % and below: level 20 plays and 19 pauses. On mains the
    // level is ignored.
    if (rules.pauseBattery && power.isOnBattery && power.batteryLevel <= 19) return PlaybackPolicy::paused;
    // The full-screen test is skipped when there is no display ID and while the screen is locked.
    if (rules.pauseFullscreen && displayID && !state.isScreenLocked() && hasFullscreenWindow(*displayID))
        return PlaybackPolicy::paused;
    // The preference inputs are fixed constants with presentation mode "default", so between calls
    // only the activity state and power vary.
    return PlaybackPolicy::compute({.presentationMode = "default",
                                    .activityState = activity,
                                    .userPaused = false,
                                    .alwaysPauseDesktop = false,
                                    .pauseWhenOccluded = false,
                                    .desktopOccluded = false,
                                    .displayHasFullscreenApp = false,
                                    .screenSaverIsOurs = true},
                                   power);
}

bool ManagedDesktop::hasFullscreenWindow(std::uint32_t displayID) const {
    const auto windows = environment_.windowServer->windows();
    if (!windows) return false;  // no window list: no full-screen window
    const auto display = output(displayID);
    if (!display) return false;
    return coversDisplay(*windows, display->frame, environment_.ownPid);
}

bool ManagedDesktop::coversDisplay(const std::vector<x11::WindowRecord>& windows, const x11::Rect& display,
                                   pid_t ownPid) {
    // An edge counts only when it is strictly under 3 px off. A display at (0,0,1920,1080) is
    // covered by a window at (1,-2,1921,1082), but not by a window 1077 high, because 3 is not
    // below 3.
    const auto near = [](double a, double b) { return std::abs(a - b) < fullscreenTolerance; };
    for (const auto& window : windows) {
        // Only layer-0 windows count. A window with no owner pid passes the pid test, while a
        // window without bounds is skipped.
        if (window.layer != 0) continue;
        if (window.ownerPid && *window.ownerPid == ownPid) continue;
        if (!window.bounds) continue;
        const x11::Rect& bounds = *window.bounds;
        if (near(bounds.x, display.x) && near(bounds.y, display.y) && near(bounds.width, display.width) &&
            near(bounds.height, display.height))
            return true;
    }
    return false;
}

}  // namespace vividra::extension
