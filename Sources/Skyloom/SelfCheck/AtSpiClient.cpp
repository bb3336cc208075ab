// `AccessibilityAudit::clientWorks()`: a client of the AT-SPI bus, as a screen reader is,
// that looks for this process among the registry's applications and reads its root.
#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"
#include "Skyloom/SelfCheck/AtSpiBus.hpp"

namespace vividra::AccessibilityAudit {

QCoro::Task<bool> clientWorks() {
    // 1. The address of the accessibility bus, from the session bus.
    const auto address = co_await atSpi::busAddress();
    if (!address) co_return false;
    // 2. A connection of our own to it.
    const atSpi::BusConnection bus(*address);
    if (!bus.connection().isConnected()) co_return false;
    // 3. Among the registry's applications, the one of this process.
    const auto application = co_await atSpi::ownApplication(bus.connection());
    if (!application) co_return false;
    // 4. Its root's child count: the application's windows.
    const auto children =
        co_await atSpi::property(bus.connection(), *application, atSpi::accessibleInterface, QStringLiteral("ChildCount"));
    if (!children) co_return false;
    bool isNumber = false;
    const int childCount = children->toInt(&isNumber);
    co_return isNumber && childCount > 0;
}

}  // namespace vividra::AccessibilityAudit
