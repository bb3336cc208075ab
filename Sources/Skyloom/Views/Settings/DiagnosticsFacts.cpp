// What the Diagnostics and App Data cards show of the model.
#include "Skyloom/Views/Settings/DiagnosticsFacts.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include "Skyloom/Diagnostics/CrashReports.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Settings/DiagnosticsRules.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {
namespace {

// Copies by pointer and length, so the view needs no closing zero, and reads the bytes as UTF-8,
// which keeps the em dash in the card texts intact.
QString viewText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QUrl folderURL(const std::filesystem::path& folder) { return QUrl::fromLocalFile(QString::fromStdString(folder.string())); }

}  // namespace

DiagnosticsFacts::DiagnosticsFacts(QObject* parent) : QObject(parent) {}

// Runs once: without an engine, or with a model already followed, it returns, so the connection
// below is never made twice. The closing refresh fills the values before QML first reads them.
void DiagnosticsFacts::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || model_ != nullptr) return;
    model_ = &ViewContext::of(engine).model();
    // The report is not cached, so it cannot be compared: every state change announces it, while
    // `changed` waits on refresh's own comparison.
    connect(model_, &AppModel::persistentStateChanged, this, [this] {
        refresh();
        emit reportChanged();
    });
    refresh();
}

// Builds all three values afresh and compares them as a whole, so a state change that leaves every
// text as it was sends nothing; e.g. a count of 0 gives the "none" subtitle whatever the consent.
void DiagnosticsFacts::refresh() {
    if (model_ == nullptr) return;
    const TelemetryConsent consent = model_->state().settings.telemetryConsent;
    const auto reports = static_cast<std::int64_t>(CrashReports::count(settingsView::crashBinary));
    Values next{.sharing = collects(consent),
                .reportText = viewText(diagnosticsCard::reportText(consent)),
                .crashSubtitle = QString::fromStdString(settingsView::crashSubtitle(reports, consent))};
    if (next == values_) return;
    values_ = std::move(next);
    emit changed();
}

// Leaves `values_` alone: `sharing` shows the new consent only once refresh reads it back from the
// model's state.
void DiagnosticsFacts::setSharing(bool on) {
    if (model_ != nullptr) model_->setTelemetryConsent(on ? TelemetryConsent::granted : TelemetryConsent::declined);
}

QString DiagnosticsFacts::consentText() const { return viewText(diagnosticsCard::consentText); }
QString DiagnosticsFacts::identifierText() const { return viewText(diagnosticsCard::identifierText); }

// Built on each call; json itself turns an absent envelope into the off text and an encoding
// failure into the failed text.
QString DiagnosticsFacts::report() const {
    if (model_ == nullptr) return viewText(telemetryPreview::offText);
    return QString::fromStdString(telemetryPreview::json(model_->telemetryEnvelope()));
}

void DiagnosticsFacts::resetIdentifier() {
    if (model_ != nullptr) model_->resetTelemetryIdentifier();
}

void DiagnosticsFacts::copyReport() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(report());
}

// The cache is emptied even without a model; only the toast needs one.
void DiagnosticsFacts::clearThumbnails() {
    PosterCache::shared().removeAll();
    if (model_ != nullptr) model_->notify("Thumbnail memory cleared");
}

QUrl DiagnosticsFacts::crashFolder() const { return folderURL(CrashReports::directory()); }

QUrl DiagnosticsFacts::dataFolder() const { return model_ != nullptr ? folderURL(model_->dataRoot()) : QUrl(); }

}  // namespace vividra
