// The settings window's download maintenance.
#include "Skyloom/Views/Settings/SettingsMaintenance.hpp"

#include <QPointer>
#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

SettingsMaintenance::SettingsMaintenance(QObject* parent) : ViewTask(parent) {}

QCoro::Task<QVariant> SettingsMaintenance::perform(QVariant key, std::stop_token stop) {
    QQmlEngine* engine = qmlEngine(this);
    if (!key.toBool() || engine == nullptr || stop.stop_requested()) co_return false;
    // Nothing of this task is touched after a wait: it may be gone by then (its
    // destruction stops the token).
    const QPointer<AppModel> model(&ViewContext::of(engine).model());
    co_await model->scanDownloads();
    if (!model || stop.stop_requested()) co_return false;
    co_await model->enforceDownloadLimit();
    co_return true;
}

}  // namespace vividra
