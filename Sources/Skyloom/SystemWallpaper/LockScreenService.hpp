#pragma once
// Handing videos to the wallpaper extension: deploying a video into the extension's
// library in its container (extensionLibrary), and registering the extension with the
// system's plug-in registry. The model makes a new service for each use.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Concurrency/SerialExecutor.hpp"
#include "Skyloom/SystemWallpaper/ExtensionLibrary.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class LockScreenService {
public:
    // Inside the application bundle.
    static constexpr std::string_view extensionBundlePath = "Contents/Extensions/SkyloomExtension.appex";
    static constexpr std::string_view registrationTool = "/usr/bin/pluginkit";
    static constexpr double registrationTimeLimit = 15.0;  // seconds
    static constexpr std::chrono::milliseconds pollInterval{100};

    static constexpr const char* extensionMissingText = "The native wallpaper extension is missing. Reinstall Vividra.";
    static constexpr const char* registrationUnfinishedText =
        "macOS wallpaper registration did not finish. Open Vividra from Applications, then try again.";
    static constexpr const char* registrationFailedText = "macOS could not register the wallpaper extension. ";

    // What the service reaches outside the container; tests replace each part. The
    // objects pointed to must outlive the service's work; members left empty take the
    // standard ones.
    struct Environment {
        std::filesystem::path bundleFolder;        // the running application's bundle
        std::filesystem::path registrationTool;    // the plug-in registry's tool
        const platform::Clock* clock = nullptr;    // the registration's time limit, "dateAdded"
        platform::Scheduler* scheduler = nullptr;  // the pauses between looks at the tool
        const platform::NotificationCenter* notifications = nullptr;

        // The main bundle, "/usr/bin/pluginkit", the system clock, the main thread's
        // scheduler and the shared notification center.
        static Environment standard();
    };

    // `documents` defaults to the extension container's Documents folder. Touches no file.
    explicit LockScreenService(std::optional<std::filesystem::path> documents = std::nullopt,
                               Environment environment = Environment::standard());

    const std::filesystem::path& documents() const { return documents_; }

    // Puts the video `source` of `wallpaper` into the extension's library, with a JPEG
    // thumbnail of `poster` when it can be read, posts "libraryChanged" and returns the
    // video's id; a folder that already holds this wallpaper's file is reused. Runs on a
    // worker, one deployment of this service at a time. Throws MediaFailure (not a
    // video, or the probe's failure), filesystem errors and platform::Cancelled.
    QCoro::Task<std::string> deploy(Wallpaper wallpaper, std::filesystem::path source, std::filesystem::path poster,
                                    std::stop_token stop = {});

    // Runs the registration tool with "-a" and the extension's path and waits for it, at
    // most `registrationTimeLimit` (then it is asked to end). Throws MediaFailure, the
    // launch error unchanged, or platform::Cancelled (the tool is asked to end).
    // (`register` is a reserved word.)
    QCoro::Task<void> registerExtension(std::stop_token stop = {});

private:
    std::filesystem::path documents_;
    Environment environment_;
    // Shared with the work it runs, which may outlast a cancelled caller.
    std::shared_ptr<tasks::SerialExecutor> executor_ = std::make_shared<tasks::SerialExecutor>();
};

}  // namespace vividra
