// The AT-SPI client's calls, its connection and the registry look-up.
#include "Skyloom/SelfCheck/AtSpiBus.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <qcoro/qcorodbuspendingcall.h>

#include <unistd.h>

#include <atomic>

namespace vividra::atSpi {

namespace {

// This is passed to asyncCall as the timeout. An unanswered call comes back as an error message,
// which call turns into none.
constexpr int callTimeout = 5000;  // milliseconds, per call
const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// Gives each BusConnection a distinct name, numbered from 1. QDBusConnection::connectToBus returns
// an existing connection of the same name, so a fixed name would make two clients share one
// connection and close it for each other.
std::atomic<int> connectionCounter{0};

}  // namespace

QCoro::Task<std::optional<QVariant>> call(QDBusConnection connection, QDBusMessage message) {
    const QDBusMessage reply = co_await connection.asyncCall(message, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    // Only the first argument is kept; any further arguments are dropped.
    co_return reply.arguments().constFirst();
}

std::vector<Reference> references(const QVariant& value) {
    std::vector<Reference> entries;
    // Containers arrive as an undemarshalled QDBusArgument. Any other type gives an empty list.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return entries;
    const auto argument = value.value<QDBusArgument>();
    // The signature is checked before streaming, so a reply of another layout yields no entries
    // instead of misread values.
    if (argument.currentSignature() != QLatin1String("a(so)")) return entries;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> name >> path;
        argument.endStructure();
        entries.push_back({name, path.path()});
    }
    argument.endArray();
    return entries;
}

QCoro::Task<std::optional<QVariant>> property(QDBusConnection connection, Reference object, QString interface,
                                              QString name) {
    QDBusMessage question = QDBusMessage::createMethodCall(object.service, object.path,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
    // Properties.Get takes the interface name first, then the property name.
    question << interface << name;
    const auto value = co_await call(connection, question);
    if (!value) co_return std::nullopt;
    // Get answers with a variant. One level is unwrapped, and a value Qt has already unwrapped is
    // returned as it is.
    co_return value->userType() == qMetaTypeId<QDBusVariant>() ? value->value<QDBusVariant>().variant() : *value;
}

BusConnection::BusConnection(const QString& address)
    : name_(QStringLiteral("vividra-accessibility-client-%1").arg(++connectionCounter)),
      connection_(QDBusConnection::connectToBus(address, name_)) {}

// Closing by this unique name leaves any other BusConnection open.
BusConnection::~BusConnection() { QDBusConnection::disconnectFromBus(name_); }

QCoro::Task<std::optional<QString>> busAddress() {
    const QDBusConnection session = QDBusConnection::sessionBus();
    // Without a session bus, no call is made.
    if (!session.isConnected()) co_return std::nullopt;
    const auto address = co_await call(
        session, QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    // An empty address counts as no accessibility bus.
    if (!address || address->toString().isEmpty()) co_return std::nullopt;
    co_return address->toString();
}

QCoro::Task<std::optional<Reference>> ownApplication(QDBusConnection connection) {
    const auto listed = co_await call(
        connection,
        QDBusMessage::createMethodCall(registryName, rootPath, accessibleInterface, QStringLiteral("GetChildren")));
    if (!listed) co_return std::nullopt;
    // The entry whose connection belongs to this process.
    const auto ours = static_cast<uint>(::getpid());
    // The entries are asked one after another, so with n applications there are up to n calls of
    // up to 5 s each. An entry whose process id cannot be read is skipped, and the first match
    // wins.
    for (const Reference& entry : references(*listed)) {
        QDBusMessage question = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        question << entry.service;
        const auto process = co_await call(connection, question);
        if (process && process->toUInt() == ours) co_return entry;
    }
    co_return std::nullopt;
}

}  // namespace vividra::atSpi
