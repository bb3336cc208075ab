// System events over D-Bus: sleep and the screen lock through the platform's reader
// (sd-bus, shared with the extension), power-profiles-daemon through QtDBus.
#include "Skyloom/Platform/SystemEvents.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

#include "Platform/Power/SessionEvents.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::platform {
namespace {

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

}  // namespace

class SystemEventsReceiver : public QObject {
    Q_OBJECT

public:
    SystemEventsReceiver(const QString& systemAddress, const QString& sessionAddress)
        : system_(bus(systemAddress, QDBusConnection::SystemBus)),
          ownsConnections_(!systemAddress.isEmpty()),
          sessionEvents_(systemAddress.toStdString(), sessionAddress.toStdString()) {
        const auto& log = Diagnostics::desktop();
        // Sleep and the screen lock: the platform's reader, whose handlers run on its own
        // thread and are carried over to this object's thread.
        auto onMainThread = [this](std::function<void()> SystemEvents::Handlers::*handler) {
            return [this, handler] {
                QMetaObject::invokeMethod(this, [this, handler] { call(handlers.*handler); }, Qt::QueuedConnection);
            };
        };
        const auto started = sessionEvents_.start({onMainThread(&SystemEvents::Handlers::willSleep),
                                                   onMainThread(&SystemEvents::Handlers::didWake),
                                                   onMainThread(&SystemEvents::Handlers::screenLocked),
                                                   onMainThread(&SystemEvents::Handlers::screenUnlocked)});
        if (started.systemBusError == 0 && !started.lockSession)
            log.notice("no logind session: the screen lock is followed through the screen saver only");
        if (started.sessionBusError != 0) log.notice("the session bus is not available: the screen saver is not followed");
        if (system_.isConnected()) {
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
    }

    ~SystemEventsReceiver() override {
        if (!ownsConnections_) return;
        if (system_.name().startsWith("vividra-desktop-")) QDBusConnection::disconnectFromBus(system_.name());
    }

    SystemEvents::Handlers handlers;
    bool lowPower() const { return lowPower_; }

public slots:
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
    bool ownsConnections_;
    bool lowPower_ = false;
    platform::SessionEvents sessionEvents_;  // last: stops its thread before the handlers go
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
