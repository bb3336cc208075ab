#pragma once
// The texts of the Diagnostics card and of the report's preview as plain functions: the
// crash-report line, the subtitles that follow the consent, and the report itself as
// indented JSON with sorted keys, or the sentence that stands in for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WallpaperCore/Diagnostics/Telemetry.hpp"
#include "WallpaperCore/Records/AppSettings.hpp"

namespace vividra {

namespace settingsView {

// The executable whose system crash reports the window counts.
inline constexpr std::string_view crashBinary = "Vividra";

// "macOS has recorded none for Vividra" for a count of 0 or less; otherwise "macOS has
// recorded <n> for Vividra. " (n in plain digits) followed by "Their signatures are
// included." while consent is granted, else "Nothing is read from them while diagnostics
// are off.".
std::string crashSubtitle(std::int64_t count, TelemetryConsent consent);

}  // namespace settingsView

namespace diagnosticsCard {

// The consent switch's subtitle, the same whether it is on or off.
inline constexpr std::string_view consentText =
    "Off. Nothing is counted, stored or identified. Turn it on to collect crash signatures, how fast things "
    "ran, and counts of how often features are used \u2014 never which wallpapers you choose and never what "
    "you search for.";
inline constexpr std::string_view identifierText =
    "A random name for this install, the only thing tying two reports together. Resetting it makes this "
    "install look new.";

// The subtitle of "What Would Be Sent": what happens while diagnostics are on, else that
// nothing is collected.
std::string_view reportText(TelemetryConsent consent);

}  // namespace diagnosticsCard

namespace telemetryPreview {

inline constexpr std::string_view offText = "Diagnostics are off, so there is nothing.";
inline constexpr std::string_view failedText = "The report could not be rendered.";

// The report as JSON indented by nesting level, a member per line, object keys sorted at
// every level; `offText` without a report, `failedText` when it cannot be encoded (a
// text that is not UTF-8).
std::string json(const std::optional<TelemetryEnvelope>& envelope);

}  // namespace telemetryPreview

}  // namespace vividra
