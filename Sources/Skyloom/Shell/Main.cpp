// The application's entry point: the Qt application on the main thread, run from its
// bundle, with the one application model, which restores the saved wallpapers at launch;
// ended cleanly by SIGTERM and SIGINT.
#include <QApplication>

#include <malloc.h>

#include <clocale>
#include <filesystem>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Shell/TerminationSignals.hpp"

int main(int argc, char** argv) {
    // Blocks of 1 MiB and more (frames, stills, pictures of an apply) are mapped on their
    // own and given back when freed. glibc's default raises this bound to the largest
    // block freed so far, after which such blocks stay in the heaps of the worker threads
    // for good: about 16 MiB resident while a 1080p wallpaper plays.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QApplication application(argc, argv);
    // The desktop player needs the C numeric locale; Qt took the environment's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);

    vividra::shell::TerminationSignals termination([] { QCoreApplication::quit(); });

    // The resources of the bundle, or of the current folder when not run from one.
    const vividra::platform::AppBundle& bundle = vividra::platform::AppBundle::main();
    const std::filesystem::path resources = bundle.isBundled() ? bundle.resourceFolder() : std::filesystem::path(".");
    vividra::AppModel model(resources);
    // The saved wallpapers go back on the displays; the check modes leave the desktop alone.
    if (!vividra::AppModel::runsHeadless()) model.restoreAssignments();
    // No window or player outlives the application.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&model] { model.engine().stopAll(); });
    return QApplication::exec();
}
