#pragma once
// The settings window's download maintenance: each time the content comes on screen one
// run awaits the model's download scan and then its limit enforcement; leaving the
// screen stops the run (`SettingsMaintenance { shown: ... }`, a view task keyed by the
// visibility). A run's `result` is true once both steps are done.

#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include "Skyloom/Views/Support/ViewTask.hpp"

namespace vividra {

class AppModel;

namespace settingsMaintenance {
// Awaits the model's download scan, then its limit enforcement; the second step is left
// out when `stop` was requested or the model is gone meanwhile. Returns whether both ran.
QCoro::Task<bool> scanThenEnforce(QPointer<AppModel> model, std::stop_token stop = {});
}  // namespace settingsMaintenance

class SettingsMaintenance : public ViewTask {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY keyChanged)

public:
    explicit SettingsMaintenance(QObject* parent = nullptr);

    bool shown() const { return key().toBool(); }
    void setShown(bool shown) { setKey(shown); }

protected:
    QCoro::Task<QVariant> perform(QVariant key, std::stop_token stop) override;
};

}  // namespace vividra
