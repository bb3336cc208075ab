// The first-run welcome and anonymous diagnostics: the user's consent with its install
// id and usage counters, and the report the settings page previews (nothing sends it).
#include <cmath>

#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Diagnostics/CrashReports.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// Milliseconds to the nearest integer, halves away from zero.
std::int64_t milliseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }

}  // namespace

// Shows the welcome only on a first run that has a window and is not a review build; it never
// marks the welcome as seen, so the welcome keeps appearing on later runs until finishWelcome
// runs.
void AppModel::presentWelcomeIfNeeded() {
    if (!state_.hasSeenWelcome && !runsHeadless(arguments()) && !isReviewBuild()) setWelcomeVisible(true);
}

// Hides the sheet every time, but writes the state only the first time, so a repeated finish
// commits nothing.
void AppModel::finishWelcome() {
    setWelcomeVisible(false);
    if (state_.hasSeenWelcome) return;
    PersistentState next = state_;
    next.hasSeenWelcome = true;
    setState(std::move(next));
}

void AppModel::setTelemetryConsent(TelemetryConsent consent) {
    if (consent == state_.settings.telemetryConsent) return;
    PersistentState next = state_;
    next.settings.telemetryConsent = consent;
    // The consent is committed before any id is made; `next` keeps accumulating, so each later
    // setState carries every earlier change too.
    setState(next);
    if (consent == TelemetryConsent::granted) {
        // An install id already present is kept; revoking resets it below, so granting again after
        // a revoke gets a new one.
        if (!state_.settings.telemetryInstallID) {
            next.settings.telemetryInstallID = uuid::random();
            setState(next);
        }
        notify("Diagnostics on — nothing is sent yet");
        return;
    }
    // Any value other than granted drops the id and then the usage counters, in two commits.
    next.settings.telemetryInstallID.reset();
    setState(next);
    next.telemetryCounters.clear();
    setState(next);
    notify("Diagnostics off and cleared");
}

void AppModel::resetTelemetryIdentifier() {
    // Without consent nothing changes and no notice is shown.
    if (state_.settings.telemetryConsent != TelemetryConsent::granted) return;
    PersistentState next = state_;
    next.settings.telemetryInstallID = uuid::random();
    setState(std::move(next));
    notify("New diagnostics identifier");
}

std::optional<TelemetryEnvelope> AppModel::telemetryEnvelope() const {
    const AppSettings& settings = state_.settings;
    if (settings.telemetryConsent != TelemetryConsent::granted || !settings.telemetryInstallID) return std::nullopt;
    std::vector<TelemetrySpan> spans;
    for (const PerformanceStatistics& statistics : PerformanceRecorder::shared().allStatistics()) {
        // Each recorded span becomes its count with median and 95th-percentile times rounded to
        // whole milliseconds, e.g. 0.0126 s gives 13.
        spans.push_back(TelemetrySpan{.name = std::string(rawValue(statistics.span)),
                                      .count = statistics.count,
                                      .p50Milliseconds = milliseconds(statistics.medianSeconds),
                                      .p95Milliseconds = milliseconds(statistics.p95Seconds)});
    }
    // A missing version key reads as "0"; the counters pass through Telemetry::acceptedCounters
    // before they go into the report.
    return TelemetryEnvelope(*settings.telemetryInstallID, bundle_.infoText("CFBundleShortVersionString").value_or("0"),
                             bundle_.infoText("CFBundleVersion").value_or("0"),
                             NativeDesktopAvailability::currentSystemVersion(), hardwareModel(),
                             Telemetry::acceptedCounters(state_.telemetryCounters), std::move(spans),
                             CrashReports::recent("Vividra", 10));
}

const std::string& AppModel::hardwareModel() {
    // Read from the system once, on the first call, and shared by every later call.
    static const std::string model = platform::systemInfo::hardwareModel();
    return model;
}

}  // namespace vividra
