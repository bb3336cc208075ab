// System events over D-Bus: logind (sleep, the session's lock), the session's screen
// saver, and power-profiles-daemon.
#include "Skyloom/Platform/SystemEvents.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

#include <unistd.h>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::platform {
namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* powerProfiles = "net.hadess.PowerProfiles";
constexpr const char* powerProfilesPath = "/net/hadess/PowerProfiles";

// The bus at `address`, on a connection of its own (a name that Qt has not seen, since
// it hands out the existing connection for a name it knows); the process's bus of
// `type` when the address is empty.
QDBusConnection bus(const QString& address, QDBusConnection::BusType type) {
    if (address.isEmpty()) return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                                      : QDBusConnection::sessionBus();
    static int connections = 0;
    return QDBusConnection::connectToBus(address, QStringLiteral("vividra-desktop-%1").arg(++connections));
}

// The object path of this process's logind session; empty when there is none.
QString sessionPath(const QDBusConnection& system) {
    auto call = [&](const char* method, const QVariant& argument) {
        QDBusMessage message = QDBusMessage::createMethodCall(logind, "/org/freedesktop/login1",
                                                              "org.freedesktop.login1.Manager", method);
        message << argument;
        const QDBusMessage answer = system.call(message, QDBus::Block, 2000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return QString();
        return answer.arguments().front().value<QDBusObjectPath>().path();
    };
    QString path = call("GetSessionByPID", QVariant::fromValue(static_cast<uint>(::getpid())));
    if (path.isEmpty()) {
        if (const char* id = std::getenv("XDG_SESSION_ID")) path = call("GetSession", QString::fromUtf8(id));
    }
    return path;
}

}  // namespace

class SystemEventsReceiver : public QObject {
    Q_OBJECT

public:
    SystemEventsReceiver(const QString& systemAddress, const QString& sessionAddress)
        : system_(bus(systemAddress, QDBusConnection::SystemBus)),
          session_(bus(sessionAddress, QDBusConnection::SessionBus)),
          ownsConnections_(!systemAddress.isEmpty() || !sessionAddress.isEmpty()) {
        const auto& log = Diagnostics::desktop();
        if (system_.isConnected()) {
            system_.connect(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                            this, SLOT(prepareForSleep(bool)));
            const QString path = sessionPath(system_);
            if (path.isEmpty()) {
                log.notice("no logind session: the screen lock is followed through the screen saver only");
            } else {
                system_.connect(logind, path, "org.freedesktop.login1.Session", "Lock", this, SLOT(lock()));
                system_.connect(logind, path, "org.freedesktop.login1.Session", "Unlock", this, SLOT(unlock()));
            }
            system_.connect(powerProfiles, powerProfilesPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                            this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
            QDBusMessage get = QDBusMessage::createMethodCall(powerProfiles, powerProfilesPath,
                                                              "org.freedesktop.DBus.Properties", "Get");
            get << QString::fromLatin1(powerProfiles) << QStringLiteral("ActiveProfile");
            const QDBusMessage answer = system_.call(get, QDBus::Block, 2000);
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
                lowPower_ = answer.arguments().front().value<QDBusVariant>().variant().toString() == "power-saver";
            else
                log.notice("power-profiles-daemon is not available: Low Power Mode stays off");
        } else {
            log.notice("the system bus is not available: sleep, the session lock and Low Power Mode are not followed");
        }
        if (session_.isConnected()) {
            for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"})
                session_.connect("org.freedesktop.ScreenSaver", path, "org.freedesktop.ScreenSaver", "ActiveChanged",
                                 this, SLOT(screenSaverActive(bool)));
        } else {
            log.notice("the session bus is not available: the screen saver is not followed");
        }
    }

    ~SystemEventsReceiver() override {
        if (!ownsConnections_) return;
        for (const QDBusConnection* connection : {&system_, &session_})
            if (connection->name().startsWith("vividra-desktop-")) QDBusConnection::disconnectFromBus(connection->name());
    }

    SystemEvents::Handlers handlers;
    bool lowPower() const { return lowPower_; }

public slots:
    void prepareForSleep(bool starting) { call(starting ? handlers.willSleep : handlers.didWake); }
    void lock() { call(handlers.screenLocked); }
    void unlock() { call(handlers.screenUnlocked); }
    void screenSaverActive(bool active) { call(active ? handlers.screenLocked : handlers.screenUnlocked); }
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface != powerProfiles || !changed.contains("ActiveProfile")) return;
        lowPower_ = changed.value("ActiveProfile").toString() == "power-saver";
        call(handlers.powerStateChanged);
    }

private:
    static void call(const std::function<void()>& handler) {
        if (handler) handler();
    }

    QDBusConnection system_;
    QDBusConnection session_;
    bool ownsConnections_;
    bool lowPower_ = false;
};

LinuxSystemEvents::LinuxSystemEvents(const QString& systemBus, const QString& sessionBus)
    : receiver_(std::make_unique<SystemEventsReceiver>(systemBus, sessionBus)) {}

LinuxSystemEvents::~LinuxSystemEvents() = default;

void LinuxSystemEvents::install(Handlers handlers) {
    receiver_->handlers = std::move(handlers);
}

bool LinuxSystemEvents::lowPowerMode() const {
    return receiver_->lowPower();
}

}  // namespace vividra::platform

#include "SystemEvents.moc"
