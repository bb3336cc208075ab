// The settings window's download maintenance.
#include "Skyloom/Views/Settings/SettingsMaintenance.hpp"

#include <QPointer>
#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

QCoro::Task<bool> settingsMaintenance::scanThenEnforce(QPointer<AppModel> model, std::stop_token stop) {
    if (!model) co_return false;
    co_await model->scanDownloads();
    if (!model || stop.stop_requested()) co_return false;
    co_await model->enforceDownloadLimit();
    co_return true;
}

SettingsMaintenance::SettingsMaintenance(QObject* parent) : ViewTask(parent) {}

QCoro::Task<QVariant> SettingsMaintenance::perform(QVariant key, std::stop_token stop) {
    QQmlEngine* engine = qmlEngine(this);
    if (!key.toBool() || engine == nullptr || stop.stop_requested()) co_return false;
    // Nothing of this task is touched after a wait: it may be gone by then (its
    // destruction stops the token).
    co_return co_await settingsMaintenance::scanThenEnforce(&ViewContext::of(engine).model(), std::move(stop));
}

}  // namespace vividra
