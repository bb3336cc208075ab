// The application's entry point: the Qt application on the main thread, run from its
// bundle, ended cleanly by SIGTERM and SIGINT.
#include <QApplication>

#include <clocale>

#include "Skyloom/Shell/TerminationSignals.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The desktop player needs the C numeric locale; Qt took the environment's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);

    vividra::shell::TerminationSignals termination([] { QCoreApplication::quit(); });
    return QApplication::exec();
}
