#pragma once
// Handing videos to the wallpaper extension: deploying a video into the extension's
// library in its container (one folder per video, named by its id, assembled in a
// staging folder and moved into place whole), and registering the extension with the
// system's plug-in registry. The model makes a new service for each use.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Concurrency/SerialExecutor.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

class LockScreenService {
public:
    // Posted after every successful deployment.
    static constexpr std::string_view libraryChanged = "vov.azizid.Adarevo.libraryChanged";
    static constexpr std::string_view preferencesFilename = "skyloom-prefs.json";
    static constexpr std::string_view videosFolder = "videos";
    static constexpr std::string_view metadataFilename = "metadata.json";
    static constexpr std::string_view thumbnailFilename = "thumbnail.jpg";
    static constexpr std::string_view stagingPrefix = ".staging-";
    // Inside the application bundle.
    static constexpr std::string_view extensionBundlePath = "Contents/Extensions/SkyloomExtension.appex";
    static constexpr std::string_view registrationTool = "/usr/bin/pluginkit";
    static constexpr double registrationTimeLimit = 15.0;            // seconds, wall clock
    static constexpr std::chrono::milliseconds pollInterval{100};

    // "metadata.json" of a deployed video: exactly these seven members are written, and
    // all seven are required (with these JSON types) when one is read.
    struct Metadata {
        std::string id;        // the folder's name
        std::string name;      // the wallpaper's title
        std::string filename;  // the video file in the folder
        double duration = 0;   // seconds, as probed
        double fps = 0;        // nominal frame rate of the first video track
        double width = 0;      // "resolution": [width, height] in pixels, as probed
        double height = 0;
        double dateAdded = 0;  // seconds since 2001-01-01 00:00:00 UTC

        static Metadata fromJson(const Json& object);
        Json toJson() const;
        bool operator==(const Metadata&) const = default;
    };

    // What the service reaches outside its container; tests replace each part.
    struct Environment {
        std::filesystem::path bundleFolder;       // the running application's bundle
        std::filesystem::path registrationTool;   // the registry's command-line tool
        const platform::Clock* clock = nullptr;   // wall clock of the deadline and dateAdded
        platform::Scheduler* scheduler = nullptr; // the pauses between polls
        platform::NotificationCenter* notifications = nullptr;

        // The main bundle, "/usr/bin/pluginkit", the system clock, the main-thread
        // scheduler and the shared notification center.
        static Environment standard();
    };

    // `documents` defaults to the extension container's Documents folder. Touches no file.
    explicit LockScreenService(std::optional<std::filesystem::path> documents = std::nullopt,
                               Environment environment = Environment::standard());

    const std::filesystem::path& documents() const { return documents_; }

    // Puts the video `source` of `wallpaper` into the extension's library, with a JPEG
    // thumbnail of `poster` when it can be read, and returns its video id; a folder that
    // already holds this wallpaper's file is reused. Throws MediaFailure (not a video,
    // or the probe's failure), filesystem errors and platform::Cancelled.
    QCoro::Task<std::string> deploy(Wallpaper wallpaper, std::filesystem::path source, std::filesystem::path poster,
                                    std::stop_token stop = {});

    // Runs the registration tool with "-a" and the extension's path and waits for it,
    // at most registrationTimeLimit. Throws MediaFailure, or the launch error unchanged.
    // (The operation's name is a reserved word in C++.)
    QCoro::Task<void> registerExtension(std::stop_token stop = {});

private:
    std::string deployBlocking(const Wallpaper& wallpaper, const std::filesystem::path& source,
                               const std::filesystem::path& poster, const std::stop_token& stop);

    std::filesystem::path documents_;
    Environment environment_;
    tasks::SerialExecutor executor_;
};

}  // namespace vividra
