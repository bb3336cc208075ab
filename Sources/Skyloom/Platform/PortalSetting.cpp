// One desktop portal setting over D-Bus.
#include "Skyloom/Platform/PortalSetting.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::platform {
namespace {

// The portal's bus name, object path and settings interface, used both for the SettingChanged
// subscription and for the Read call.
constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

// The portal wraps the value of Read in one more variant than that of its signal.
QVariant unwrapped(QVariant value) {
    // Peels nested D-Bus variants until a plain value appears, at most three layers deep, so a
    // value wrapped twice comes out as the bare value.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

// A bus of its own gets a connection name unique in the process ("vividra-portal-1", then "-2");
// ownsConnection_ lets the destructor close only such a connection, never the shared session bus.
PortalSetting::PortalSetting(const QString& address, QString settingNamespace, QString key,
                             std::function<void()> changed)
    : session_(address.isEmpty()
                   ? QDBusConnection::sessionBus()
                   : QDBusConnection::connectToBus(address, QStringLiteral("vividra-portal-%1").arg(++connections))),
      ownsConnection_(!address.isEmpty()),
      namespace_(std::move(settingNamespace)),
      key_(std::move(key)),
      changed_(std::move(changed)) {
    // Without a bus the value stays empty and `changed` never runs.
    if (!session_.isConnected()) {
        Diagnostics::app().notice("the session bus is not available: the desktop's " + key_.toStdString() +
                                  " is not known");
        return;
    }
    // Subscribed before the Read is sent, so a change made between the two is still heard.
    if (!session_.connect(portal, portalPath, settingsInterface, "SettingChanged", this,
                          SLOT(settingChanged(QDBusMessage))))
        Diagnostics::app().error("the desktop portal's setting changes cannot be followed");
    QDBusMessage read = QDBusMessage::createMethodCall(portal, portalPath, settingsInterface, "Read");
    read << namespace_ << key_;
    // Waits at most 5000 ms; the watcher is a child of this object, so its answer is dropped if
    // the setting goes first.
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // deleteLater, because the watcher is still emitting the signal that runs this lambda.
        call->deleteLater();
        const QDBusMessage answer = call->reply();
        // An error, a timeout or an empty answer leaves the value as it was.
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
            Diagnostics::app().notice("the desktop portal did not tell " + key_.toStdString());
            return;
        }
        // A change announced meanwhile is newer than this answer.
        if (heardChange_) return;
        value_ = unwrapped(answer.arguments().front());
        if (changed_) changed_();
    });
}

// Only a connection this object opened is closed.
PortalSetting::~PortalSetting() {
    if (ownsConnection_) QDBusConnection::disconnectFromBus(session_.name());
}

// SettingChanged(namespace, key, value).
void PortalSetting::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // SettingChanged arrives for every setting of every namespace; only this namespace and key,
    // with a value present, are kept.
    if (arguments.size() < 3 || arguments[0].toString() != namespace_ || arguments[1].toString() != key_) return;
    // Tells a Read answer still on its way that it is older and must not replace this value.
    heardChange_ = true;
    value_ = unwrapped(arguments[2]);
    if (changed_) changed_();
}

}  // namespace vividra::platform
