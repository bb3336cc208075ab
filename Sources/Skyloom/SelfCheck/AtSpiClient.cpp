// `AccessibilityAudit::clientWorks()`: a client of the AT-SPI bus, as a screen reader is,
// that looks for this process among the registry's applications and reads its root.
#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"
#include "Skyloom/SelfCheck/AtSpiBus.hpp"

#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra::AccessibilityAudit {

namespace {

// Whether the registry lists this process's application with at least one child at its
// root (the application's windows).
QCoro::Task<bool> readsRoot(QDBusConnection connection) {
    const auto application = co_await atSpi::ownApplication(connection);
    if (!application) co_return false;
    const auto children =
        co_await atSpi::property(connection, *application, atSpi::accessibleInterface, QStringLiteral("ChildCount"));
    if (!children) co_return false;
    bool isNumber = false;
    const int childCount = children->toInt(&isNumber);
    co_return isNumber && childCount > 0;
}

}  // namespace

QCoro::Task<bool> clientWorks(platform::Scheduler& scheduler, std::stop_token token) {
    // 1. The address of the accessibility bus, from the session bus (which starts it when
    //    nothing has yet).
    const auto address = co_await atSpi::busAddress();
    if (!address) co_return false;
    // 2. A connection of our own to it.
    const atSpi::BusConnection bus(*address);
    if (!bus.connection().isConnected()) co_return false;
    // 3. Among the registry's applications, the one of this process, and its root's child
    //    count; asked again while the application has not registered yet.
    for (int attempt = 1;; ++attempt) {
        if (co_await readsRoot(bus.connection())) co_return true;
        if (attempt == registrationPolls) co_return false;
        co_await tasks::pause(scheduler, registrationPoll, token);
        if (token.stop_requested()) co_return false;
    }
}

}  // namespace vividra::AccessibilityAudit
