#pragma once
// The application's own desktop: one desktop-level window per display playing the
// wallpaper's video in an endless loop, shown only once every window has a frame, with
// a still of the video as the system desktop picture; pause rules, the re-check timer
// and display changes. Main thread only.
//
//     DesktopEngine engine(dataFolder / "Desktop Stills");
//     co_await engine.apply(wallpaper, file, screens.screens(), [op] { return op == current; }, stop);

#include <qcoro/qcorotask.h>

#include <QEasingCurve>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/DesktopEngine/DesktopPlayer.hpp"
#include "Skyloom/MediaStore/DesktopStillStore.hpp"
#include "Skyloom/Platform/DesktopPicture.hpp"
#include "Skyloom/Platform/DesktopWindow.hpp"
#include "Platform/Power/PowerSources.hpp"
#include "Skyloom/Platform/Screens.hpp"
#include "Skyloom/Platform/SystemEvents.hpp"
#include "Skyloom/Platform/WindowList.hpp"
#include "WallpaperCore/Policies/PausePolicy.hpp"
#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

struct LinuxDesktopServices;

class DesktopEngine {
public:
    // The playback on one display. The player loops the file itself (its loop status
    // stands for the looper); the window goes after the player that draws into it.
    struct Session {
        std::unique_ptr<platform::DesktopWindow> window;
        std::unique_ptr<DesktopPlayer> player;
        std::string wallpaperID;
    };

    // The platform as the engine reaches it; the application passes the Linux services,
    // tests pass fakes. Each must outlive the engine.
    struct Services {
        platform::Screens& screens;
        platform::DesktopPicture& desktopPicture;
        platform::DesktopWindows& windows;
        DesktopPlayers& players;
        platform::SystemEvents& events;
        platform::PowerSources& powerSources;
        platform::WindowList& windowList;
        platform::Scheduler& scheduler;  // first-frame polls and the re-check timer
        const platform::Clock& clock;    // the first-frame deadline (monotonic)
    };

    static constexpr const char* frameFailureText =
        "This wallpaper could not display a video frame. Your current wallpaper has been kept.";
    static constexpr auto firstFramePoll = std::chrono::milliseconds(4);
    static constexpr double firstFrameDeadline = 8.0;  // seconds
    static constexpr auto fadeDuration = std::chrono::milliseconds(350);
    // Proportionally up or down, clipping allowed: the still fills the screen.
    static platform::DesktopPictureOptions pictureOptions();
    // The timing of the fade: ease in, ease out.
    static QEasingCurve fadeCurve();

    // The engine on the Linux services, making its stills in `stillDirectory`.
    explicit DesktopEngine(std::filesystem::path stillDirectory);
    // The engine on other services (tests pass fakes of what the machine lacks).
    DesktopEngine(std::filesystem::path stillDirectory, Services services);
    ~DesktopEngine();
    DesktopEngine(const DesktopEngine&) = delete;
    DesktopEngine& operator=(const DesktopEngine&) = delete;

    // Shows `wallpaper` (its file `file`) on `screens`: a still image becomes their
    // desktop picture; a video plays in new windows that replace the former sessions
    // once every one shows a frame. Throws platform::Cancelled when `stop` fires or
    // `isCurrent` answers false before the commit, MediaFailure when the video shows no
    // frame, the still maker's and the desktop picture's errors. Timed as "desktop.apply".
    QCoro::Task<void> apply(Wallpaper wallpaper, std::filesystem::path file,
                            std::vector<platform::DisplayScreen> screens, std::function<bool()> isCurrent = {},
                            std::stop_token stop = {});

    // The key under which the application records a display.
    static std::string screenID(const platform::DisplayScreen& screen);
    // The connected screens, the primary one first.
    std::vector<platform::DisplayScreen> screens() const { return services_.screens.screens(); }
    // The file the screen shows as its desktop picture, when the desktop tells.
    std::optional<std::filesystem::path> desktopPicture(const platform::DisplayScreen& screen) const {
        return services_.desktopPicture.imageFile(screen);
    }

    // The options the screen's desktop picture was set with; none when no picture is known.
    std::optional<platform::DesktopPictureOptions> desktopPictureOptions(const platform::DisplayScreen& screen) const {
        if (!services_.desktopPicture.imageFile(screen)) return std::nullopt;
        return services_.desktopPicture.options(screen);
    }

    // Makes `file` the screen's desktop picture with the desktop's own options (none
    // given), or with `options`; the sessions are not touched. Throws
    // platform::DesktopPictureError.
    void setDesktopPicture(const std::filesystem::path& file, const platform::DisplayScreen& screen) {
        services_.desktopPicture.setImage(file, screen, {});
    }
    // The same with the options given (as read back by `desktopPictureOptions`).
    void setDesktopPicture(const std::filesystem::path& file, const platform::DisplayScreen& screen,
                           const platform::DesktopPictureOptions& options) {
        services_.desktopPicture.setImage(file, screen, options);
    }

    // Ends the session of `displayKey` at once: player paused, looping off, window closed.
    void stop(const std::string& displayKey);
    // Stops every session; the timer and the observers stay.
    void stopAll();

    const std::map<std::string, std::shared_ptr<Session>>& sessions() const { return sessions_; }
    // The maker of the desktop-picture stills, on the folder given at creation.
    const DesktopStillStore& stills() const { return stills_; }

    const AppSettings& settings() const { return settings_; }
    // Stores the settings; re-arms the re-check timer when its interval changes. Does
    // not re-evaluate playback: the caller calls refreshPlayback().
    void setSettings(AppSettings settings);
    const PausePolicy& policy() const { return policy_; }
    // The user's pause; the caller calls refreshPlayback() after.
    void setManuallyPaused(bool paused) { policy_.manuallyPaused = paused; }

    // Gives every session the settings' volume, muting and rate, or pauses it.
    void refreshPlayback();
    // Re-frames sessions whose display is still connected and stops the others.
    void reconcileDisplays();
    // Runs after each change of the connected displays, once the sessions follow it.
    void setOnDisplaysChanged(std::function<void()> changed) { onDisplaysChanged_ = std::move(changed); }

    // One record per session: "display", "wallpaper", "ignoresMouse", "canBecomeKey",
    // "level", "rate", "frame", "looperStatus", "readyForDisplay", "alpha".
    std::vector<Json> diagnostics() const;

    // The interval of the re-check timer in seconds; none while no timer runs.
    std::optional<double> playbackTimerInterval() const { return timerInterval_; }
    // Stops the re-check timer; the next settings that change its timing start a new one.
    void stopPlaybackTimer();

    // The charge of the first source on battery power, in whole percent; none on mains
    // power or when nothing can be read.
    static std::optional<std::int64_t> batteryPercent(const platform::PowerSources& sources);
    // The display keys of the screens that a normal window of another process covers
    // (each edge within 3 pixels).
    static std::set<std::string> fullscreenDisplays(const platform::WindowList& windows,
                                                    const std::vector<platform::DisplayScreen>& screens);

private:
    struct Prepared {
        platform::DisplayScreen screen;
        std::string displayKey;
        std::shared_ptr<Session> session;
    };

    DesktopEngine(std::filesystem::path stillDirectory, std::unique_ptr<LinuxDesktopServices> owned);

    QCoro::Task<void> applyWallpaper(Wallpaper wallpaper, std::filesystem::path file,
                                     std::vector<platform::DisplayScreen> screens, std::function<bool()> isCurrent,
                                     std::stop_token stop);
    QCoro::Task<void> awaitFirstFrames(const std::vector<Prepared>& prepared, std::stop_token stop);
    // Sets each prepared screen's picture to `still` (prepared in `pictures`, one per
    // entry of `prepared`) and makes its session current.
    void commit(const std::vector<Prepared>& prepared, const std::filesystem::path& still,
                const std::vector<platform::PreparedPicture>& pictures, const std::string& wallpaperID);
    void fadeIn(std::vector<std::shared_ptr<Session>> shown, std::vector<std::shared_ptr<Session>> replaced);
    void noteReadbackStaleness(const std::filesystem::path& wrote, const platform::DisplayScreen& screen) const;
    void installObservers();
    void rearmPlaybackTimer();
    void scheduleTick(std::chrono::nanoseconds interval);
    static void end(Session& session);

    std::unique_ptr<LinuxDesktopServices> linux_;
    Services services_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    AppSettings settings_;
    PausePolicy policy_{false, false, false, false, std::nullopt};
    std::shared_ptr<platform::ScheduledWork> timer_;
    std::optional<double> timerInterval_;
    DesktopStillStore stills_;
    std::function<void()> onDisplaysChanged_;
    // Work scheduled for later holds this weakly and does nothing once the engine is gone.
    std::shared_ptr<DesktopEngine*> alive_;
    // The parent of running fades: an engine that goes ends them with it.
    std::unique_ptr<QObject> fades_ = std::make_unique<QObject>();
};

}  // namespace vividra
