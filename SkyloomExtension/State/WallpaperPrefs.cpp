// Pause preferences and the state file.
#include "SkyloomExtension/State/WallpaperPrefs.hpp"

#include <fmt/format.h>

#include "Platform/FileSystem/Files.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/ManagedDesktop.hpp"
#include "SkyloomExtension/Logging/LogText.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

using logText::boolean;

namespace {

// The set as written: an array of numbers in ascending order.
Json displays(const std::set<std::uint32_t>& ids) { return Json(std::vector<std::uint32_t>(ids.begin(), ids.end())); }

}  // namespace

// The four pause booleans are required, so a file that lacks one fails to decode and reload keeps
// the previous values. The display sets and screenSaverIsOurs stay unset when they are absent.
WallpaperPrefs::PrefsFile WallpaperPrefs::PrefsFile::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    PrefsFile prefs;
    prefs.userPaused = json::required<bool>(object, "userPaused");
    prefs.alwaysPauseDesktop = json::required<bool>(object, "alwaysPauseDesktop");
    prefs.pauseWhenOccluded = json::required<bool>(object, "pauseWhenOccluded");
    prefs.desktopOccluded = json::required<bool>(object, "desktopOccluded");
    prefs.occludedDisplays = json::optional<std::set<std::uint32_t>>(object, "occludedDisplays");
    prefs.fullscreenDisplays = json::optional<std::set<std::uint32_t>>(object, "fullscreenDisplays");
    prefs.pausedDisplays = json::optional<std::set<std::uint32_t>>(object, "pausedDisplays");
    prefs.screenSaverIsOurs = json::optional<bool>(object, "screenSaverIsOurs");
    return prefs;
}

// Unset optional fields are left out, so decoding and then encoding preserves their absence
// instead of writing empty arrays or false.
Json WallpaperPrefs::PrefsFile::toJson() const {
    Json object = {{"userPaused", userPaused},
                   {"alwaysPauseDesktop", alwaysPauseDesktop},
                   {"pauseWhenOccluded", pauseWhenOccluded},
                   {"desktopOccluded", desktopOccluded}};
    if (occludedDisplays) object["occludedDisplays"] = displays(*occludedDisplays);
    if (fullscreenDisplays) object["fullscreenDisplays"] = displays(*fullscreenDisplays);
    if (pausedDisplays) object["pausedDisplays"] = displays(*pausedDisplays);
    if (screenSaverIsOurs) object["screenSaverIsOurs"] = *screenSaverIsOurs;
    return object;
}

WallpaperPrefs::ContextState WallpaperPrefs::ContextState::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return {json::required<std::uint32_t>(object, "displayID"), json::optional<std::string>(object, "videoID"),
            json::optional<std::string>(object, "videoName")};
}

// ordered_json keeps insertion order: displayID first, then videoID and videoName when they are
// set.
nlohmann::ordered_json WallpaperPrefs::ContextState::toJson() const {
    nlohmann::ordered_json object = {{"displayID", displayID}};
    if (videoID) object["videoID"] = *videoID;
    if (videoName) object["videoName"] = *videoName;
    return object;
}

WallpaperPrefs::StateFile WallpaperPrefs::StateFile::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return {json::required<bool>(object, "isActive"), json::optional<std::string>(object, "currentVideoID"),
            json::optional<std::string>(object, "currentVideoName"),
            json::optional<std::vector<ContextState>>(object, "contexts")};
}

std::string WallpaperPrefs::StateFile::encoded() const {
    // Keys come out in the order isActive, currentVideoID, currentVideoName, contexts, each
    // optional key only when set. A contexts list that is set but empty is written as [].
    nlohmann::ordered_json object = {{"isActive", isActive}};
    if (currentVideoID) object["currentVideoID"] = *currentVideoID;
    if (currentVideoName) object["currentVideoName"] = *currentVideoName;
    if (contexts) {
        object["contexts"] = nlohmann::ordered_json::array();
        for (const auto& context : *contexts) object["contexts"].push_back(context.toJson());
    }
    try {
        return object.dump();  // strict: invalid UTF-8 throws
    } catch (const nlohmann::json::exception& error) {
        throw EncodeError(error.what());
    }
}

WallpaperPrefs::WallpaperPrefs(std::filesystem::path documents, WallpaperState& state, VideoLibrary& library,
                               const platform::NotificationCenter& notifications, ExtensionLog& log,
                               PolicySources policySources)
    : prefsURL_(documents / prefsFilename),
      stateURL_(documents / stateFilename),
      state_(state),
      library_(library),
      notifications_(notifications),
      log_(log),
      policySources_(policySources) {
    // Read once at construction; after that, values change only through reload.
    reload();
}

WallpaperPrefs::~WallpaperPrefs() { stopObserving(); }

WallpaperPrefs& WallpaperPrefs::shared() {
    // Built on first use with the shared registry, library and notification centre, and never
    // deleted.
    static auto* prefs = new WallpaperPrefs(ExtensionContainer::documents(), WallpaperState::shared(),
                                            VideoLibrary::shared(), platform::NotificationCenter::shared());
    return *prefs;  // kept for the process
}

void WallpaperPrefs::reload() {
    std::string bytes;
    try {
        // A missing or unreadable file is silent. Only a file that reads but does not decode is
        // logged.
        bytes = platform::files::read(prefsURL_);
    } catch (const std::exception&) {
        return;  // missing or unreadable: the values stay
    }
    PrefsFile loaded;
    try {
        loaded = PrefsFile::fromJson(json::parse(bytes));
    } catch (const std::exception& error) {
        log_.write(std::string("[WallpaperPrefs] Failed to decode prefs: ") + error.what());
        return;
    }
    {
        std::lock_guard lock(lock_);
        // The whole set of values is replaced at once under the lock; fields from the previous
        // file are never merged in.
        prefs_ = loaded;
    }
    log_.trace([&] {
        return fmt::format("[WallpaperPrefs] Loaded: userPaused={}, alwaysPauseDesktop={}, pauseWhenOccluded={}, "
                           "desktopOccluded={}",
                           boolean(loaded.userPaused), boolean(loaded.alwaysPauseDesktop),
                           boolean(loaded.pauseWhenOccluded), boolean(loaded.desktopOccluded));
    });
}

WallpaperPrefs::PrefsFile WallpaperPrefs::values() const {
    // Returns a copy. Each accessor below takes its own copy, so two accessor calls can straddle a
    // reload, while isOccluded and applyPolicies read all their fields from one copy.
    std::lock_guard lock(lock_);
    return prefs_;
}

bool WallpaperPrefs::userPaused() const { return values().userPaused; }
bool WallpaperPrefs::alwaysPauseDesktop() const { return values().alwaysPauseDesktop; }
bool WallpaperPrefs::pauseWhenOccluded() const { return values().pauseWhenOccluded; }
bool WallpaperPrefs::desktopOccluded() const { return values().desktopOccluded; }
// An absent display set reads as empty, and an absent screenSaverIsOurs reads as false.
std::set<std::uint32_t> WallpaperPrefs::occludedDisplays() const { return values().occludedDisplays.value_or(std::set<std::uint32_t>{}); }
std::set<std::uint32_t> WallpaperPrefs::fullscreenDisplays() const {
    return values().fullscreenDisplays.value_or(std::set<std::uint32_t>{});
}
std::set<std::uint32_t> WallpaperPrefs::pausedDisplays() const { return values().pausedDisplays.value_or(std::set<std::uint32_t>{}); }
bool WallpaperPrefs::screenSaverIsOurs() const { return values().screenSaverIsOurs.value_or(false); }

bool WallpaperPrefs::isOccluded(std::uint32_t displayID) const {
    const PrefsFile prefs = values();
    // With the desktop-wide flag set, every display is occluded. Otherwise only listed ids are:
    // with occludedDisplays {2}, display 2 is occluded and display 1 is not.
    return prefs.desktopOccluded || (prefs.occludedDisplays && prefs.occludedDisplays->contains(displayID));
}

std::optional<std::string> WallpaperPrefs::nameOf(const std::optional<std::string>& videoID) const {
    // Returns none for no id or for an id the library does not know.
    if (!videoID) return std::nullopt;
    const auto entry = library_.entry(*videoID);
    if (!entry) return std::nullopt;
    return entry->name;
}

std::vector<WallpaperPrefs::ContextState> WallpaperPrefs::buildContextStates() const {
    std::vector<ContextState> contexts;
    // Adds one entry per active display context, with its name looked up in the library.
    for (const auto& [displayID, videoID] : state_.activeDisplayContexts())
        contexts.push_back({displayID, videoID, nameOf(videoID)});
    return contexts;
}

// The outer optional is empty only when encoding fails. The inner one is the current video's name,
// absent when the state is inactive or the library does not know the video.
std::optional<std::optional<std::string>> WallpaperPrefs::writeState(bool active) {
    StateFile file{.isActive = active};
    // An inactive file carries only isActive false; the id, name and contexts are gathered only
    // while active.
    if (active) {
        file.currentVideoID = state_.currentVideoID();
        file.currentVideoName = nameOf(file.currentVideoID);
        file.contexts = buildContextStates();
    }
    std::string bytes;
    try {
        bytes = file.encoded();
    } catch (const std::exception&) {
        return std::nullopt;  // nothing written, posted or logged
    }
    try {
        platform::files::writeAtomically(stateURL_, bytes);
    } catch (const std::exception&) {
        // The announcement still goes out, as the line does.
    }
    // Posted after any write attempt, even a failed one, so observers are told even when the file
    // on disk is stale.
    notifications_.post(stateChangedNotification);
    return file.currentVideoName;
}

void WallpaperPrefs::setActive(bool active) {
    const auto written = writeState(active);
    if (!written) return;
    // A missing name is logged as nil.
    log_.write(fmt::format("[WallpaperPrefs] setActive({}, video: {})", boolean(active), written->value_or("nil")));
}

void WallpaperPrefs::updateCurrentVideo() {
    const auto written = writeState(true);
    if (!written) return;
    log_.trace([&] { return "[WallpaperPrefs] updateCurrentVideo(" + written->value_or("nil") + ")"; });
}

ManagedDesktop& WallpaperPrefs::managed() const {
    // Injected sources win; otherwise the shared instance is looked up on each call.
    return policySources_.managed ? *policySources_.managed : ManagedDesktop::shared();
}

PowerMonitor& WallpaperPrefs::power() const {
    return policySources_.power ? *policySources_.power : PowerMonitor::shared();
}

void WallpaperPrefs::observeChanges() {
    std::lock_guard guard(observationLock_);
    // Repeated calls do nothing. The flag is set even when observe throws, so no later call
    // retries until stopObserving clears it.
    if (isObservingChanges_) return;
    isObservingChanges_ = true;
    try {
        observation_ = notifications_.observe({prefsChangedNotification}, [this](const std::string&) {
            // reload comes first so that applyPauseState sees the values just read.
            reload();
            applyPauseState();
        });
    } catch (const std::exception&) {
        // No notification folder to watch: the values read so far stay in force.
    }
}

void WallpaperPrefs::stopObserving() {
    std::unique_ptr<platform::NotificationCenter::Observation> observation;
    {
        std::lock_guard guard(observationLock_);
        if (!isObservingChanges_) return;
        isObservingChanges_ = false;
        // Moved out under the lock and released after it, so the wait for a running callback does
        // not hold observationLock_.
        observation = std::move(observation_);
    }
    observation.reset();  // waits for a running callback
}

void WallpaperPrefs::applyPauseState() {
    const PrefsFile current = values();
    const auto occluded = current.occludedDisplays.value_or(std::set<std::uint32_t>{});
    const auto fullscreen = current.fullscreenDisplays.value_or(std::set<std::uint32_t>{});
    // Animation is used only when occlusion or full-screen state changed since the last call.
    // occludedDisplays going from {1} to {1,2} animates, while a change of userPaused alone does
    // not.
    const bool animated = current.desktopOccluded != previousDesktopOccluded_ ||
                          occluded != previousOccludedDisplays_ || fullscreen != previousFullscreenDisplays_;
    // Stored before applying, so the next call compares against this one.
    previousDesktopOccluded_ = current.desktopOccluded;
    previousOccludedDisplays_ = occluded;
    previousFullscreenDisplays_ = fullscreen;
    // Presentation mode and activity come from the registry, and power from the monitor, at the
    // time of the call.
    applyPolicies(state_.presentationMode(), state_.activityState(), power().currentState(), animated);
}

void WallpaperPrefs::applyPolicies(const std::string& presentationMode, const std::string& activityState,
                                   const PowerState& powerState, bool animated) {
    const PrefsFile prefs = values();
    const auto paused = prefs.pausedDisplays.value_or(std::set<std::uint32_t>{});
    const auto occluded = prefs.occludedDisplays.value_or(std::set<std::uint32_t>{});
    const auto fullscreen = prefs.fullscreenDisplays.value_or(std::set<std::uint32_t>{});
    ManagedDesktop& desktop = managed();
    state_.forContexts([&](const ActiveWallpaper& surface) {
        if (!surface.renderer) return;
        VideoRenderer& renderer = *surface.renderer;
        // Managed-choice surfaces take the configuration's speed and the managed policy, never
        // animated, and these preferences do not affect them.
        if (surface.videoID == NativeDesktopConfiguration::choiceID) {
            renderer.setPlaybackSpeed(desktop.configuration().playbackSpeed());
            renderer.applyPolicy(desktop.policy(powerState, activityState, surface.displayID), false);
            return;
        }
        const auto display = surface.displayID;
        // Every other surface plays at speed 1.0.
        renderer.setPlaybackSpeed(1.0);
        // Per-display pause and occlusion add to the global flags, so a surface without a display
        // ID gets only the global ones. For full screen, such a surface counts as covered when any
        // display is: with fullscreenDisplays {2}, display 1 gives false, display 2 gives true,
        // and no display gives true.
        const PlaybackPolicy level = PlaybackPolicy::compute(
            {.presentationMode = presentationMode,
             .activityState = activityState,
             .userPaused = prefs.userPaused || (display && paused.contains(*display)),
             .alwaysPauseDesktop = prefs.alwaysPauseDesktop,
             .pauseWhenOccluded = prefs.pauseWhenOccluded,
             .desktopOccluded = prefs.desktopOccluded || (display && occluded.contains(*display)),
             .displayHasFullscreenApp = display ? fullscreen.contains(*display) : !fullscreen.empty(),
             .screenSaverIsOurs = prefs.screenSaverIsOurs.value_or(false)},
            powerState);
        renderer.applyPolicy(level, animated);
    });
}

}  // namespace vividra::extension
