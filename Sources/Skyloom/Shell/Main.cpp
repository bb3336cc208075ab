// The application's entry point: opens the launch span, creates the Qt application and
// its delegate, keeps to one running application per user and data folder (a later
// launch hands over what it was given and ends), and runs the event loop. SIGTERM and
// SIGINT go to the delegate: the normal launch ends cleanly, a check run is stopped.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileSystem/Folders.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/X11/DisplayProbe.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Platform/MediaBackend.hpp"
#include "Skyloom/Shell/AppDelegate.hpp"
#include "Skyloom/Shell/LaunchChoices.hpp"
#include "Skyloom/Shell/ProcessSetup.hpp"
#include "Skyloom/Shell/SingleInstance.hpp"
#include "Skyloom/Shell/TerminationSignals.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

int main(int argc, char** argv) {
    using namespace vividra;
    const launch::Mode mode = launch::mode(std::vector<std::string>(argv, argv + argc));
    // Qt's X11 platform aborts the process on a display it cannot reach: without an X
    // display that answers, a check mode runs offscreen instead (with no screen to play
    // on), the normal launch says what it lacks. An offscreen run forgets DISPLAY, so that
    // the desktop services' own connection and the helper processes do not try it again.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string_view(value != nullptr ? value : "");
    };
    const launch::DisplayChoice display =
        launch::displayChoice(mode, variable("DISPLAY"), variable("WAYLAND_DISPLAY"), [](std::string_view name) {
            return x11::displayAnswers(std::string(name), launch::displayAnswerBound);
        });
    if (!display.line.empty()) std::fprintf(stderr, "%s\n", display.line.c_str());
    switch (display.action) {
        case launch::DisplayAction::refuse:
            return 1;
        case launch::DisplayAction::offscreen:
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qunsetenv("DISPLAY");
            break;
        case launch::DisplayAction::asConfigured:
            break;
    }
    shell::prepareProcess();
    const ActiveSpan launchSpan = Diagnostics::begin(PerformanceSpan::appLaunch, "");
    // The self-check reads the application over the accessibility bus as a screen reader
    // does: the application joins that bus without a screen reader having asked for it
    // (the session's own accessibility status stays the user's).
    if (mode == launch::Mode::selfCheck) qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vividra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vov.azizid.Adarevo"));
    // The desktop player needs the C numeric locale; Qt took the environment's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegateEnvironment environment = AppDelegateEnvironment::process();
    const bool normalLaunch = launch::mode(environment.arguments) == launch::Mode::normal;

    // One application per user and data folder; the check modes run on their own.
    std::unique_ptr<shell::SingleInstance> instance;
    if (normalLaunch) {
        const auto folder = shell::SingleInstance::defaultFolder();
        const auto name = shell::SingleInstance::name(
            AppModel::dataFolderFor(std::nullopt, platform::AppBundle::main(), platform::folders::dataHome()));
        try {
            instance = shell::SingleInstance::claim(folder, name);
            if (!instance) {
                const auto items = launch::openedItems(environment.arguments, environment.workingFolder);
                if (shell::SingleInstance::handOver(folder, name, items, std::chrono::seconds(10))) return 0;
                std::fprintf(stderr, "Vividra is already running but does not answer.\n");
                return 1;
            }
        } catch (const std::exception& failure) {
            Diagnostics::app().error(std::string("running without the single-instance guard: ") + failure.what());
        }
    }

    // The main window's first page plays a preview: its player's backend starts meanwhile.
    if (normalLaunch) platform::mediaBackend::startInBackground();

    AppDelegate delegate(launchSpan, std::move(environment));
    shell::TerminationSignals termination([&delegate](int signal) { delegate.terminationSignal(signal); });
    if (!normalLaunch) termination.endAtSecondSignal();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    if (instance) instance->onRequest = [&delegate](std::vector<std::string> items) { delegate.receive(std::move(items)); };
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    instance.reset();
    return status;
}
