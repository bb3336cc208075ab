// What the welcome sheet shows of the model.
#include "Skyloom/Views/Welcome/WelcomeFacts.hpp"

#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Settings/SettingsFacts.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// Grouped by the locale: in a US English locale, 1234 gives "1,234 living wallpapers for your
// Mac.".
QString welcomeView::countLine(std::int64_t count, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(count)) + QStringLiteral(" living wallpapers for your Mac.");
}

WelcomeFacts::WelcomeFacts(QObject* parent) : QObject(parent) {}

// Without a QML engine there is no context, so the object stays without a model. A second call
// keeps the first model. The icon is read only here, which is why `iconSource` is constant.
void WelcomeFacts::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || model_ != nullptr) return;
    model_ = &ViewContext::of(engine).model();
    if (const auto icon = SettingsFacts::loadableIcon(model_->resourceRoot()))
        iconSource_ = QUrl::fromLocalFile(QString::fromStdString(icon->string()));
    connect(model_, &AppModel::catalogWallpapersChanged, this, &WelcomeFacts::refresh);
    refresh();
}

// Uses the default locale and emits only when the text really changed, so repeated catalogue
// signals with the same count stay silent.
void WelcomeFacts::refresh() {
    QString next = welcomeView::countLine(static_cast<std::int64_t>(model_->catalog().size()));
    if (next == countLine_) return;
    countLine_ = std::move(next);
    emit countLineChanged();
}

// Does nothing without a model. The consent is recorded before the welcome is ended.
void WelcomeFacts::finish(bool share) {
    if (model_ == nullptr) return;
    model_->setTelemetryConsent(share ? TelemetryConsent::granted : TelemetryConsent::declined);
    model_->finishWelcome();
}

}  // namespace vividra
