#pragma once
// One setting of the desktop portal (org.freedesktop.portal.Settings): read once without
// waiting, then followed through SettingChanged. The appearance and the text size read
// their settings through it.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QDBusMessage;

namespace vividra::platform {

class PortalSetting : public QObject {
    Q_OBJECT

public:
    // `sessionBus` is a bus address; empty means the process's session bus. `changed`
    // runs on the main thread whenever the value was read or announced.
    PortalSetting(const QString& sessionBus, QString settingNamespace, QString key, std::function<void()> changed);
    ~PortalSetting() override;

    // The last value read or announced (unwrapped from its D-Bus variants), if any.
    const std::optional<QVariant>& value() const { return value_; }

public slots:
    void settingChanged(const QDBusMessage& message);

private:
    static inline int connections = 0;
    QDBusConnection session_;
    bool ownsConnection_;
    QString namespace_;
    QString key_;
    std::function<void()> changed_;
    bool heardChange_ = false;
    std::optional<QVariant> value_;
};

}  // namespace vividra::platform
