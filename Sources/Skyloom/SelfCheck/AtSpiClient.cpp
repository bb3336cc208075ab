// `AccessibilityAudit::clientWorks()`: a client of the AT-SPI bus, as a screen reader is,
// that looks for this process among the registry's applications and reads its root.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <qcoro/qcorodbuspendingcall.h>

#include <unistd.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"

namespace vividra::AccessibilityAudit {

namespace {

constexpr int callTimeout = 5000;  // milliseconds, per call
const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// The first argument of a successful reply; none on an error or a missing argument.
QCoro::Task<std::optional<QVariant>> call(QDBusConnection connection, QDBusMessage message) {
    const QDBusMessage reply = co_await connection.asyncCall(message, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    co_return reply.arguments().constFirst();
}

// The (bus name, object path) entries of a reply of the type "a(so)".
std::vector<std::pair<QString, QString>> references(const QVariant& value) {
    std::vector<std::pair<QString, QString>> entries;
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return entries;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)")) return entries;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> name >> path;
        argument.endStructure();
        entries.emplace_back(name, path.path());
    }
    argument.endArray();
    return entries;
}

// A connection of its own to the accessibility bus, closed when the client is done.
class BusConnection {
public:
    explicit BusConnection(const QString& address)
        : name_(QStringLiteral("vividra-accessibility-client-%1").arg(++counter)),
          connection_(QDBusConnection::connectToBus(address, name_)) {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(name_); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    const QDBusConnection& connection() const { return connection_; }

private:
    static inline std::atomic<int> counter{0};
    QString name_;
    QDBusConnection connection_;
};

}  // namespace

QCoro::Task<bool> clientWorks() {
    // 1. The address of the accessibility bus, from the session bus.
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) co_return false;
    const auto address = co_await call(
        session, QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address || address->toString().isEmpty()) co_return false;
    // 2. A connection of our own to it.
    const BusConnection bus(address->toString());
    if (!bus.connection().isConnected()) co_return false;
    // 3. The applications the registry lists.
    const auto listed = co_await call(
        bus.connection(), QDBusMessage::createMethodCall(registryName, rootPath, accessibleInterface,
                                                         QStringLiteral("GetChildren")));
    if (!listed) co_return false;
    // 4. The one whose connection belongs to this process.
    const auto ours = static_cast<uint>(::getpid());
    for (const auto& [name, path] : references(*listed)) {
        QDBusMessage question = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        question << name;
        const auto process = co_await call(bus.connection(), question);
        if (!process || process->toUInt() != ours) continue;
        // 5. Its root's child count: the application's windows.
        QDBusMessage count = QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                            QStringLiteral("Get"));
        count << accessibleInterface << QStringLiteral("ChildCount");
        const auto children = co_await call(bus.connection(), count);
        if (!children) co_return false;
        const QVariant value = children->userType() == qMetaTypeId<QDBusVariant>() ? children->value<QDBusVariant>().variant()
                                                                                 : *children;
        bool isNumber = false;
        const int childCount = value.toInt(&isNumber);
        co_return isNumber && childCount > 0;
    }
    co_return false;
}

}  // namespace vividra::AccessibilityAudit
