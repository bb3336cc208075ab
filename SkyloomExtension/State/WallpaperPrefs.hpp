#pragma once
// The extension's copy of the pause preferences ("skyloom-prefs.json", read strictly: a
// refused document changes nothing) and the writer of the state file
// ("skyloom-state.json"), which announces each write with "vov.azizid.Adarevo.stateChanged";
// and the per-surface rule that hands every renderer its playback level and speed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::extension {

class ManagedDesktop;
class PowerMonitor;
struct PowerState;

// What the per-surface rule reads besides the preferences. Unset: the shared managed
// desktop and power monitor.
struct PolicySources {
    ManagedDesktop* managed = nullptr;
    PowerMonitor* power = nullptr;
};

class WallpaperPrefs {
public:
    static constexpr const char* prefsFilename = "skyloom-prefs.json";
    static constexpr const char* stateFilename = "skyloom-state.json";
    static constexpr const char* stateChangedNotification = "vov.azizid.Adarevo.stateChanged";
    static constexpr const char* prefsChangedNotification = "vov.azizid.Adarevo.prefsChanged";

    // "skyloom-prefs.json": four required Booleans of exact type, the optional sets of
    // display ids and the optional screen-saver flag; other keys are ignored.
    struct PrefsFile {
        bool userPaused = false;
        bool alwaysPauseDesktop = false;
        bool pauseWhenOccluded = false;
        bool desktopOccluded = false;
        std::optional<std::set<std::uint32_t>> occludedDisplays;
        std::optional<std::set<std::uint32_t>> fullscreenDisplays;
        std::optional<std::set<std::uint32_t>> pausedDisplays;
        std::optional<bool> screenSaverIsOurs;

        static PrefsFile fromJson(const Json& value);
        Json toJson() const;
        bool operator==(const PrefsFile&) const = default;
    };

    // One display of the state file.
    struct ContextState {
        std::uint32_t displayID = 0;
        std::optional<std::string> videoID;
        std::optional<std::string> videoName;

        static ContextState fromJson(const Json& value);
        nlohmann::ordered_json toJson() const;
        bool operator==(const ContextState&) const = default;
    };

    // "skyloom-state.json".
    struct StateFile {
        bool isActive = false;
        std::optional<std::string> currentVideoID;
        std::optional<std::string> currentVideoName;
        std::optional<std::vector<ContextState>> contexts;

        static StateFile fromJson(const Json& value);
        // Compact, keys in field order, empty values left out. Throws EncodeError (invalid UTF-8).
        std::string encoded() const;
        bool operator==(const StateFile&) const = default;
    };

    // Reads the preferences of `documents` once.
    WallpaperPrefs(std::filesystem::path documents, WallpaperState& state, VideoLibrary& library,
                   const platform::NotificationCenter& notifications, ExtensionLog& log = ExtensionLog::shared(),
                   PolicySources policySources = {});
    ~WallpaperPrefs();
    WallpaperPrefs(const WallpaperPrefs&) = delete;
    WallpaperPrefs& operator=(const WallpaperPrefs&) = delete;

    // The process's preferences in the container's Documents folder; never destroyed.
    static WallpaperPrefs& shared();

    // Reads the file again: a missing or unreadable file changes nothing silently; one that
    // does not decode changes nothing and is logged; otherwise every value is replaced.
    void reload();

    bool userPaused() const;
    bool alwaysPauseDesktop() const;
    bool pauseWhenOccluded() const;
    bool desktopOccluded() const;
    std::set<std::uint32_t> occludedDisplays() const;
    std::set<std::uint32_t> fullscreenDisplays() const;
    std::set<std::uint32_t> pausedDisplays() const;
    bool screenSaverIsOurs() const;
    bool isOccluded(std::uint32_t displayID) const;
    PrefsFile values() const;

    // Writes the state file (active: the current video with its name, one context per
    // display) and posts "stateChanged"; then the log line.
    void setActive(bool active);
    // The same as `setActive(true)`, with a verbose line of its own.
    void updateCurrentVideo();

    // Observes "prefsChanged", once: each post reloads the file and applies the pause state
    // (the rule below with the registry's stored presentation state, the power monitor's
    // state, animated only when the occlusion or full-screen values changed).
    void observeChanges();
    // Stops observing, when observing.
    void stopObserving();

    // Every surface with a renderer: a surface of the managed choice takes the configured
    // speed and the managed desktop's level (never animated); any other speed 1.0 and the
    // general rule over these preferences for its display, with `animated`. Renderers are
    // called outside every lock. Any thread.
    void applyPolicies(const std::string& presentationMode, const std::string& activityState,
                       const PowerState& powerState, bool animated);

    const std::filesystem::path& prefsURL() const { return prefsURL_; }
    const std::filesystem::path& stateURL() const { return stateURL_; }

private:
    // Writes and posts; the current video's name (none when it has no library entry), or
    // none when nothing was written.
    std::optional<std::optional<std::string>> writeState(bool active);
    std::vector<ContextState> buildContextStates() const;
    std::optional<std::string> nameOf(const std::optional<std::string>& videoID) const;
    // After a notification's reload: the animated flag from the previous values, then the rule.
    void applyPauseState();
    ManagedDesktop& managed() const;
    PowerMonitor& power() const;

    std::filesystem::path prefsURL_;
    std::filesystem::path stateURL_;
    WallpaperState& state_;
    VideoLibrary& library_;
    const platform::NotificationCenter& notifications_;
    ExtensionLog& log_;
    PolicySources policySources_;
    mutable std::mutex lock_;
    PrefsFile prefs_;

    // The observation, and the values of the last notification-driven application (touched
    // only by the observation's callback, one at a time).
    std::mutex observationLock_;
    bool isObservingChanges_ = false;
    std::unique_ptr<platform::NotificationCenter::Observation> observation_;
    bool previousDesktopOccluded_ = false;
    std::set<std::uint32_t> previousOccludedDisplays_;
    std::set<std::uint32_t> previousFullscreenDisplays_;
};

}  // namespace vividra::extension
