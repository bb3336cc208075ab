// The desktop services' own X connection, its events read and dropped by the event loop.
#include "Skyloom/Platform/X11.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace vividra::x11 {

Connection& shared() {
    static Connection* connection = [] {
        auto* opened = new Connection();  // lives until the process ends
        if (QCoreApplication::instance()) {
            auto* notifier = new QSocketNotifier(opened->fileDescriptor(), QSocketNotifier::Read);
            QObject::connect(notifier, &QSocketNotifier::activated, [opened] { opened->drainEvents(); });
        }
        return opened;
    }();
    return *connection;
}

Connection* sharedIfReachable() {
    try {
        return &shared();
    } catch (const Unavailable&) {
        return nullptr;
    }
}

}  // namespace vividra::x11
