#pragma once
// The anonymous diagnostics report and the rules that keep it anonymous.
//
// The report lives only in memory: it is built on demand while the user has granted
// consent and an install identifier exists, shown and copied, never written to a file
// and never sent anywhere.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileSystem/Folders.hpp"
#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace vividra {

// Timing statistics of one performance span.
struct TelemetrySpan {
    std::string name;  // the span's raw name, "search.query"
    std::int64_t count = 0;
    std::int64_t p50Milliseconds = 0;
    std::int64_t p95Milliseconds = 0;

    // Every key required. Throws DecodeError.
    static TelemetrySpan fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const TelemetrySpan&) const = default;
};

// The anonymised signature of one crash.
struct TelemetryCrash {
    std::string appVersion;             // "<version>-<build>" of the build that crashed
    std::string exception;              // exception type, else signal name, else "unknown"
    std::optional<std::string> reason;  // termination reason, home paths scrubbed
    std::vector<std::string> frames;    // "<image> <symbol>" of our own image, scrubbed, at most 20
    std::string day;                    // "YYYY-MM-DD" of the crash

    // Every key required except "reason" (missing or null: absent). Throws DecodeError.
    static TelemetryCrash fromJson(const Json& object);
    // "reason" is left out when absent.
    Json toJson() const;

    bool operator==(const TelemetryCrash&) const = default;
};

// The diagnostics report.
struct TelemetryEnvelope {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string installID;
    std::string appVersion;
    std::string appBuild;
    std::string systemVersion;
    std::string hardware;
    std::map<std::string, std::int64_t> counters;
    std::vector<TelemetrySpan> spans;
    std::vector<TelemetryCrash> crashes;

    TelemetryEnvelope() = default;
    // Stores the values unchanged (nothing is filtered or capped) with schema version 1.
    TelemetryEnvelope(std::string installID, std::string appVersion, std::string appBuild,
                      std::string systemVersion, std::string hardware, std::map<std::string, std::int64_t> counters,
                      std::vector<TelemetrySpan> spans, std::vector<TelemetryCrash> crashes);

    // Every key required; "schemaVersion" is taken as it stands. Throws DecodeError.
    static TelemetryEnvelope fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const TelemetryEnvelope&) const = default;
};

// What the report says about the installation, gathered by its caller: the bundle's
// versions ("0" when it has none), the system version ("major.minor.patch") and the
// hardware model ("unknown" when the system names none).
struct TelemetrySystem {
    std::string appVersion;
    std::string appBuild;
    std::string systemVersion;
    std::string hardware;
};

namespace Telemetry {

inline constexpr std::size_t maximumCrashes = 10;
inline constexpr std::size_t maximumFramesPerCrash = 20;
inline constexpr std::int64_t maximumCounterValue = 1'000'000;

// The only usage counters that may be counted or reported.
const std::set<std::string, std::less<>>& countableEvents();

// The entries whose name is countable and whose value is at least 1, each capped at
// maximumCounterValue.
std::map<std::string, std::int64_t> acceptedCounters(const std::map<std::string, std::int64_t>& counters);

// One line per statistics entry, in order: the span's raw name, its count, and its
// median and 95th percentile in whole milliseconds (rounded half away from zero).
std::vector<TelemetrySpan> spans(const std::vector<PerformanceStatistics>& statistics);

// The report, or none unless consent is granted and an install identifier exists.
// Counters pass acceptedCounters; only the first maximumCrashes crashes are kept, and
// every text of a crash (version, exception, reason, frames, day) passes scrubPaths.
std::optional<TelemetryEnvelope> report(const AppSettings& settings,
                                        const std::map<std::string, std::int64_t>& counters,
                                        const std::vector<PerformanceStatistics>& statistics,
                                        std::vector<TelemetryCrash> crashes, const TelemetrySystem& system);

// Removes home-folder paths from a text (`home` defaults to the user's home folder,
// asked afresh on each call):
// 1. every occurrence of `home` (trailing "/" ignored) becomes "~", whatever follows
//    it, except where `home` is itself a "/Users/<name>" or "/home/<name>" folder and a
//    longer name goes on after it (a letter, digit, "_", "-", a non-ASCII character, or
//    "." before one of these): that is another user's folder, which step 2 scrubs whole;
// 2. every "/Users/<name>" and "/home/<name>" with a non-empty name becomes "~"; the
//    name runs up to the first "/", space, double quote or line break, or the end.
//    An occurrence with an empty name stays as it is; later ones are still scrubbed.
std::string scrubPaths(std::string_view text, std::string_view home = platform::folders::home().native());

// The frames that contain `binary` (case-sensitive), in order, scrubbed, at most
// maximumFramesPerCrash.
std::vector<std::string> ourFrames(const std::vector<std::string>& frames, std::string_view binary);

// The forbidden words (of three characters or more) that the report's compact JSON
// contains regardless of case, in list order and in the form passed in; then "a home
// directory path" when it contains "/users/" or "/home/" in any case. Empty: clean.
// A report that cannot be encoded gives the single finding "the envelope could not
// be encoded".
std::vector<std::string> forbiddenContent(const TelemetryEnvelope& envelope, const std::vector<std::string>& forbidden);

}  // namespace Telemetry
}  // namespace vividra
