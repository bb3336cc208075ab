#pragma once
// The small AT-SPI client underneath the self-check's accessibility check: a connection of
// its own to the session's accessibility bus, calls that never block the main thread (Qt's
// bridge answers for this application on it), and this process's entry in the registry.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace vividra::atSpi {

// One accessible object of the bus: the owner's bus name and the object's path.
struct Reference {
    QString service;
    QString path;

    bool operator==(const Reference&) const = default;
};

inline const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// The first argument of a successful reply within 5 s; none on an error, a timeout or a
// reply without arguments.
QCoro::Task<std::optional<QVariant>> call(QDBusConnection connection, QDBusMessage message);

// The references of a reply of the type "a(so)"; none for any other value.
std::vector<Reference> references(const QVariant& value);

// A property of an object, unwrapped from its variant; none on a failure.
QCoro::Task<std::optional<QVariant>> property(QDBusConnection connection, Reference object, QString interface,
                                              QString name);

// A connection of its own to the accessibility bus, closed when it goes.
class BusConnection {
public:
    explicit BusConnection(const QString& address);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    const QDBusConnection& connection() const { return connection_; }

private:
    QString name_;
    QDBusConnection connection_;
};

// The accessibility bus's address, asked of the session bus ("org.a11y.Bus"); none when
// there is no session bus or no accessibility bus on it.
QCoro::Task<std::optional<QString>> busAddress();

// The root of this process's application among the registry's applications; none when
// the registry does not list it (yet).
QCoro::Task<std::optional<Reference>> ownApplication(QDBusConnection connection);

}  // namespace vividra::atSpi
