// The desktop portal's colour scheme over D-Bus, with the palette as the fallback.
#include "Skyloom/Platform/Appearance.hpp"

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>

#include <optional>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::platform {
namespace {

constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

// The portal wraps the value of Read in one more variant than that of its signal.
QVariant unwrapped(QVariant value) {
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The preference of a colour-scheme value: dark, light, or none (no preference or an
// unreadable value).
std::optional<bool> preference(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

bool paletteIsDark() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

class AppearanceReceiver : public QObject {
    Q_OBJECT

public:
    explicit AppearanceReceiver(const QString& address)
        : session_(address.isEmpty() ? QDBusConnection::sessionBus()
                                     : QDBusConnection::connectToBus(
                                           address, QStringLiteral("vividra-appearance-%1").arg(++connections))),
          ownsConnection_(!address.isEmpty()) {
        if (!session_.isConnected()) {
            Diagnostics::app().notice("the session bus is not available: the appearance follows the palette");
            return;
        }
        if (!session_.connect(portal, portalPath, settingsInterface, "SettingChanged", this,
                              SLOT(settingChanged(QDBusMessage))))
            Diagnostics::app().error("the desktop portal's setting changes cannot be followed");
        QDBusMessage read = QDBusMessage::createMethodCall(portal, portalPath, settingsInterface, "Read");
        read << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
        auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(read, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusMessage answer = call->reply();
            if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
                Diagnostics::app().notice("the desktop portal did not tell the colour scheme: the palette decides");
                return;
            }
            // A change announced meanwhile is newer than this answer.
            if (!heardChange_) dark_ = preference(answer.arguments().front());
        });
    }

    ~AppearanceReceiver() override {
        if (ownsConnection_) QDBusConnection::disconnectFromBus(session_.name());
    }

    bool isDark() const { return dark_.value_or(paletteIsDark()); }

public slots:
    // SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 3 || arguments[0].toString() != appearanceNamespace ||
            arguments[1].toString() != colorSchemeKey)
            return;
        heardChange_ = true;
        dark_ = preference(arguments[2]);
    }

private:
    static inline int connections = 0;
    QDBusConnection session_;
    bool ownsConnection_;
    bool heardChange_ = false;
    std::optional<bool> dark_;
};

LinuxAppearance::LinuxAppearance(const QString& sessionBus)
    : receiver_(std::make_unique<AppearanceReceiver>(sessionBus)) {}

LinuxAppearance::~LinuxAppearance() = default;

bool LinuxAppearance::isDark() const {
    return receiver_->isDark();
}

}  // namespace vividra::platform

#include "Appearance.moc"
