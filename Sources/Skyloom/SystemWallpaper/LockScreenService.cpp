/*
 * Carries out the lock-screen work with the environment's clock, scheduler and notifications.
 * `deploy` runs `extensionLibrary::deploy` on a blocking worker through the service's serial
 * executor and posts `libraryChanged` after it. `registerExtension` launches the registration
 * tool, waits for it with the clock and scheduler, and turns a timeout or a non-zero status into a
 * MediaFailure.
 */
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/System/Processes.hpp"
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/Concurrency/ProcessWait.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Media/MediaFailure.hpp"
#include "WallpaperCore/Support/Text.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra {

namespace fs = std::filesystem;

LockScreenService::Environment LockScreenService::Environment::standard() {
    return Environment{
        .bundleFolder = platform::AppBundle::main().bundleFolder(),
        .registrationTool = fs::path(LockScreenService::registrationTool),
        .clock = &platform::SystemClock::shared(),
        .scheduler = &tasks::MainThreadScheduler::shared(),
        .notifications = &platform::NotificationCenter::shared(),
    };
}

LockScreenService::LockScreenService(std::optional<fs::path> documents, Environment environment)
    : documents_(documents ? std::move(*documents) : ExtensionContainer::documents()),
      environment_(std::move(environment)) {
    // Members left empty take the standard ones.
    if (environment_.bundleFolder.empty() || environment_.registrationTool.empty() || !environment_.clock ||
        !environment_.scheduler || !environment_.notifications) {
        // The standard set is built only when some member is empty, and only the empty members are
        // copied from it, so injected ones stay.
        const Environment standard = Environment::standard();
        if (environment_.bundleFolder.empty()) environment_.bundleFolder = standard.bundleFolder;
        if (environment_.registrationTool.empty()) environment_.registrationTool = standard.registrationTool;
        if (!environment_.clock) environment_.clock = standard.clock;
        if (!environment_.scheduler) environment_.scheduler = standard.scheduler;
        if (!environment_.notifications) environment_.notifications = standard.notifications;
    }
}

QCoro::Task<std::string> LockScreenService::deploy(Wallpaper wallpaper, fs::path source, fs::path poster,
                                                   std::stop_token stop) {
    // Not a coroutine: the work owns everything it uses, since it may outlive a
    // cancelled caller and the service itself.
    return tasks::runBlocking(
        std::move(stop), [executor = executor_, documents = documents_, clock = environment_.clock,
                          notifications = environment_.notifications, wallpaper = std::move(wallpaper),
                          source = std::move(source), poster = std::move(poster)](std::stop_token token) {
            // The serial executor lets one deployment of this service run at a time; the
            // references reach the copies owned by the outer lambda. The notification is posted
            // only when the deployment returned, so a failed or cancelled one posts nothing.
            return executor->run([&](tasks::SerialExecutor::Turn&) {
                std::string id = extensionLibrary::deploy(documents, wallpaper, source, poster, *clock, token);
                notifications->post(extensionLibrary::libraryChanged);
                return id;
            });
        });
}

QCoro::Task<void> LockScreenService::registerExtension(std::stop_token stop) {
    const fs::path extension = environment_.bundleFolder / extensionBundlePath;
    std::error_code error;
    // The error_code overload means a path that cannot be checked counts as missing instead of
    // throwing.
    if (!fs::exists(extension, error)) throw MediaFailure::missing(extensionMissingText);

    platform::ChildProcess tool =
        platform::ChildProcess::launch(environment_.registrationTool, {"-a", extension.string()}, true);
    bool ended = false;
    try {
        // Gives false once 15 seconds pass without the tool ending. On cancellation the tool is
        // asked to end before the exception goes on, so it does not keep running unwatched.
        ended = co_await tasks::waitForExit(tool, registrationTimeLimit, *environment_.clock, *environment_.scheduler,
                                            pollInterval, stop);
    } catch (const platform::Cancelled&) {
        tool.terminate();
        throw;
    }
    if (!ended) {
        tool.terminate();
        throw MediaFailure::invalid(registrationUnfinishedText);
    }
    if (tool.terminationStatus() != 0) {
        // The tool's standard error is appended after the fixed text, with invalid UTF-8 repaired.
        throw MediaFailure::invalid(registrationFailedText + text::repairedUtf8(tool.standardError()));
    }
}

}  // namespace vividra
