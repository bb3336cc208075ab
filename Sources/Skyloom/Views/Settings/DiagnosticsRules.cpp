// The Diagnostics card's texts and the report's preview.
#include "Skyloom/Views/Settings/DiagnosticsRules.hpp"

#include <fmt/format.h>

namespace vividra {

std::string settingsView::crashSubtitle(std::int64_t count, TelemetryConsent consent) {
    if (count <= 0) return fmt::format("macOS has recorded none for {}", crashBinary);
    return fmt::format("macOS has recorded {} for {}. {}", count, crashBinary,
                       collects(consent) ? "Their signatures are included."
                                         : "Nothing is read from them while diagnostics are off.");
}

std::string_view diagnosticsCard::reportText(TelemetryConsent consent) {
    return collects(consent) ? "Nothing has been sent. There is no endpoint yet \u2014 read the exact report first."
                             : "Nothing is being collected";
}

std::string telemetryPreview::json(const std::optional<TelemetryEnvelope>& envelope) {
    if (!envelope) return std::string(offText);
    try {
        // nlohmann's objects keep their keys sorted; a string that is not UTF-8 throws.
        return envelope->toJson().dump(2);
    } catch (const Json::exception&) {
        return std::string(failedText);
    }
}

}  // namespace vividra
