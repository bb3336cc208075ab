/*
 * Builds the opt-in telemetry envelope and its JSON form. report checks consent and an install ID,
 * caps and path-scrubs crash reports, keeps only allow-listed positive counters, and reduces
 * PerformanceStatistics to median and p95 in whole milliseconds. Scrubbing replaces the given home
 * folder, then any /Users/<name> or /home/<name>, with '~'. forbiddenContent is a final check over
 * the encoded envelope, matching listed words and home-folder paths case-insensitively after
 * Unicode normalisation. Each fromJson and toJson pair uses the same keys, and a crash's reason is
 * the only optional one.
 */
#include "WallpaperCore/Diagnostics/Telemetry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "WallpaperCore/Support/RawValue.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

TelemetrySpan TelemetrySpan::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return TelemetrySpan{
        .name = json::required<std::string>(object, "name"),
        .count = json::required<std::int64_t>(object, "count"),
        .p50Milliseconds = json::required<std::int64_t>(object, "p50Milliseconds"),
        .p95Milliseconds = json::required<std::int64_t>(object, "p95Milliseconds"),
    };
}

Json TelemetrySpan::toJson() const {
    return Json{{"name", name}, {"count", count}, {"p50Milliseconds", p50Milliseconds}, {"p95Milliseconds", p95Milliseconds}};
}

TelemetryCrash TelemetryCrash::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return TelemetryCrash{
        .appVersion = json::required<std::string>(object, "appVersion"),
        .exception = json::required<std::string>(object, "exception"),
        .reason = json::optional<std::string>(object, "reason"),
        .frames = json::required<std::vector<std::string>>(object, "frames"),
        .day = json::required<std::string>(object, "day"),
    };
}

Json TelemetryCrash::toJson() const {
    Json object{{"appVersion", appVersion}, {"exception", exception}, {"frames", frames}, {"day", day}};
    // The reason is written only when present, matching its optional read in fromJson.
    if (reason) object["reason"] = *reason;
    return object;
}

TelemetryEnvelope::TelemetryEnvelope(std::string installID_, std::string appVersion_, std::string appBuild_,
                                     std::string systemVersion_, std::string hardware_,
                                     std::map<std::string, std::int64_t> counters_, std::vector<TelemetrySpan> spans_,
                                     std::vector<TelemetryCrash> crashes_)
    : installID(std::move(installID_)),
      appVersion(std::move(appVersion_)),
      appBuild(std::move(appBuild_)),
      systemVersion(std::move(systemVersion_)),
      hardware(std::move(hardware_)),
      counters(std::move(counters_)),
      spans(std::move(spans_)),
      crashes(std::move(crashes_)) {}

TelemetryEnvelope TelemetryEnvelope::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    TelemetryEnvelope envelope(json::required<std::string>(object, "installID"),
                               json::required<std::string>(object, "appVersion"),
                               json::required<std::string>(object, "appBuild"),
                               json::required<std::string>(object, "systemVersion"),
                               json::required<std::string>(object, "hardware"),
                               json::required<std::map<std::string, std::int64_t>>(object, "counters"),
                               json::required<std::vector<TelemetrySpan>>(object, "spans"),
                               json::required<std::vector<TelemetryCrash>>(object, "crashes"));
    // schemaVersion is not a constructor parameter, so it is read after construction and
    // overwrites whatever the constructor left.
    envelope.schemaVersion = json::required<std::int64_t>(object, "schemaVersion");
    return envelope;
}

Json TelemetryEnvelope::toJson() const {
    Json object = Json::object();
    object["schemaVersion"] = schemaVersion;
    object["installID"] = installID;
    object["appVersion"] = appVersion;
    object["appBuild"] = appBuild;
    object["systemVersion"] = systemVersion;
    object["hardware"] = hardware;
    object["counters"] = counters;  // an object, also when empty
    object["spans"] = json::encodeEach(spans);
    object["crashes"] = json::encodeEach(crashes);
    return object;
}

namespace Telemetry {

const std::set<std::string, std::less<>>& countableEvents() {
    // The allow-list of counter names: acceptedCounters drops every other name.
    static const std::set<std::string, std::less<>> events{
        "launches",           "wallpapers_applied",  "wallpapers_saved",        "searches_run",
        "playlists_played",   "downloads_reclaimed", "native_desktop_declined",
    };
    return events;
}

std::map<std::string, std::int64_t> acceptedCounters(const std::map<std::string, std::int64_t>& counters) {
    std::map<std::string, std::int64_t> accepted;
    for (const auto& [name, value] : counters) {
        // Values of zero or below and unknown names are dropped. A count of 5 for "searches_run"
        // stays 5, while any value above maximumCounterValue is cut to it.
        if (value >= 1 && countableEvents().contains(name)) {
            accepted.emplace(name, std::min(value, maximumCounterValue));
        }
    }
    return accepted;
}

namespace {
// Seconds to whole milliseconds, halves away from zero. Durations are finite; a
// value outside the 64-bit range cannot arise from a clock and is pinned to 0.
std::int64_t wholeMilliseconds(double seconds) {
    // For example, 0.0625 s gives 62.5 ms, which rounds to 63.
    const double milliseconds = std::round(seconds * 1000.0);
    // The negated test also sends not-a-number to 0. Because 9.2e18 lies below 2^63, the cast that
    // follows cannot overflow.
    if (!(std::fabs(milliseconds) < 9.2e18)) return 0;
    return static_cast<std::int64_t>(milliseconds);
}
}  // namespace

// Keeps the input order and drops min, max, p99, mean, failures and bytes. The name is the span's
// raw value, such as "search.query".
std::vector<TelemetrySpan> spans(const std::vector<PerformanceStatistics>& statistics) {
    std::vector<TelemetrySpan> lines;
    lines.reserve(statistics.size());
    for (const auto& entry : statistics) {
        lines.push_back(TelemetrySpan{
            .name = std::string(rawValue(entry.span)),
            .count = entry.count,
            .p50Milliseconds = wholeMilliseconds(entry.medianSeconds),
            .p95Milliseconds = wholeMilliseconds(entry.p95Seconds),
        });
    }
    return lines;
}

std::optional<TelemetryEnvelope> report(const AppSettings& settings,
                                        const std::map<std::string, std::int64_t>& counters,
                                        const std::vector<PerformanceStatistics>& statistics,
                                        std::vector<TelemetryCrash> crashes, const TelemetrySystem& system) {
    // When collects rejects the consent setting, or no install ID is set, no envelope is built at
    // all.
    if (!collects(settings.telemetryConsent) || !settings.telemetryInstallID) return std::nullopt;
    // Crashes beyond maximumCrashes are dropped from the end, keeping the first ones in their
    // given order.
    if (crashes.size() > maximumCrashes) crashes.resize(maximumCrashes);
    // Whoever read the crash reports, no home folder enters the report through them.
    for (TelemetryCrash& crash : crashes) {
        crash.appVersion = scrubPaths(crash.appVersion);
        crash.exception = scrubPaths(crash.exception);
        if (crash.reason) crash.reason = scrubPaths(*crash.reason);
        for (std::string& frame : crash.frames) frame = scrubPaths(frame);
        crash.day = scrubPaths(crash.day);
    }
    return TelemetryEnvelope(*settings.telemetryInstallID, system.appVersion, system.appBuild, system.systemVersion,
                             system.hardware, acceptedCounters(counters), spans(statistics), std::move(crashes));
}

namespace {

// The length of the delimiter that starts at `offset` (0 when none): "/", a space, a
// double quote, or a line break (LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR).
std::size_t delimiterAt(std::string_view text, std::size_t offset) {
    const std::string_view rest = text.substr(offset);
    if (rest.empty()) return 0;
    switch (rest.front()) {
        case '/':
        case ' ':
        case '"':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return 1;
        default:
            break;
    }
    // Multi-byte line breaks are matched as whole UTF-8 sequences, so the returned length is the
    // sequence's byte count, 2 or 3.
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

bool endsAt(std::string_view text, std::size_t offset) {
    // The end of the text also ends a name.
    return offset == text.size() || delimiterAt(text, offset) > 0;
}

constexpr std::array<std::string_view, 2> userFolderPrefixes{"/Users/", "/home/"};

bool isNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Every byte of a multi-byte UTF-8 sequence is at least 0x80, so non-ASCII letters count as
    // name characters.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           byte >= 0x80;
}

// Whether a folder name goes on at `offset` ("/home/me.smith" is not "/home/me").
bool nameContinuesAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return false;
    if (isNameCharacter(text[offset])) return true;
    // A dot continues the name only when a name character follows it, so a sentence-ending '.'
    // after "/home/me" still ends the name.
    return text[offset] == '.' && offset + 1 < text.size() && isNameCharacter(text[offset + 1]);
}

std::string replaceHome(std::string_view text, std::string_view home) {
    while (home.ends_with('/')) home.remove_suffix(1);
    if (home.empty()) return std::string(text);
    // Only a home under a user-folder prefix needs the name-boundary check. Any other home path is
    // replaced wherever it occurs.
    const bool userFolder =
        std::ranges::any_of(userFolderPrefixes, [&](std::string_view prefix) { return home.starts_with(prefix); });
    std::string result;
    result.reserve(text.size());
    std::size_t done = 0;
    std::size_t search = 0;
    for (std::size_t found = text.find(home); found != std::string_view::npos; found = text.find(home, search)) {
        // For example, home "/home/me" inside "/home/meg/x" is skipped because 'g' continues the
        // name, and the search resumes one byte later.
        if (userFolder && nameContinuesAt(text, found + home.size())) {
            search = found + 1;  // another user's folder: scrubbed whole by replaceUserFolders
            continue;
        }
        result.append(text.substr(done, found - done));
        result.push_back('~');
        // Both the copy point and the next search move past the match, so replacements never
        // overlap.
        done = search = found + home.size();
    }
    result.append(text.substr(done));
    return result;
}

// "/Users/<name>" and "/home/<name>", scanned left to right.
std::string replaceUserFolders(std::string_view text) {
    const auto& prefixes = userFolderPrefixes;
    std::string result;
    result.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        // The check runs at every byte, so a prefix is found wherever it starts, including inside
        // a longer path.
        const auto prefix = std::ranges::find_if(prefixes, [&](std::string_view p) {
            return text.substr(offset).starts_with(p);
        });
        if (prefix == prefixes.end()) {
            result.push_back(text[offset++]);
            continue;
        }
        // The name runs to the next delimiter or to the end, with dots included: "/home/ann/file"
        // becomes "~/file". A '~' left by replaceHome contains no prefix, so it passes through
        // unchanged.
        std::size_t nameEnd = offset + prefix->size();
        while (!endsAt(text, nameEnd)) ++nameEnd;
        // Without a name the prefix stays; the scan goes on after it.
        if (nameEnd == offset + prefix->size()) {
            result.append(*prefix);
        } else {
            result.push_back('~');
        }
        offset = nameEnd;
    }
    return result;
}

}  // namespace

std::string scrubPaths(std::string_view text, std::string_view home) {
    // The home folder is replaced first, so the user's own folder becomes '~' even outside /Users
    // or /home. The second pass then catches other users' folders.
    return replaceUserFolders(replaceHome(text, home));
}

std::vector<std::string> ourFrames(const std::vector<std::string>& frames, std::string_view binary) {
    std::vector<std::string> kept;
    for (const auto& frame : frames) {
        // Keeps at most maximumFramesPerCrash frames, the first matching ones in order. A frame
        // counts when it contains the binary text anywhere.
        if (kept.size() == maximumFramesPerCrash) break;
        if (frame.find(binary) != std::string::npos) kept.push_back(scrubPaths(frame));
    }
    return kept;
}

std::vector<std::string> forbiddenContent(const TelemetryEnvelope& envelope,
                                          const std::vector<std::string>& forbidden) {
    std::string encoded;
    try {
        // An encoding failure and invalid UTF-8 each yield one finding, so the result is not empty
        // whenever the text cannot be checked.
        encoded = json::writeCompact(envelope.toJson());
    } catch (const EncodeError&) {
        return {"the envelope could not be encoded"};
    }
    if (!text::isValidUtf8(encoded)) return {"the envelope could not be encoded"};
    // Canonically equivalent spellings of a word must match too.
    const std::string haystack = text::nfc(text::lowercased(encoded));

    std::vector<std::string> findings;
    for (const auto& word : forbidden) {
        const std::string needle = text::nfc(text::lowercased(word));
        // Words shorter than three characters are skipped. Each word found is reported once, in
        // the spelling the caller gave.
        if (text::characterCount(needle) < 3) continue;
        if (haystack.find(needle) != std::string::npos) findings.push_back(word);
    }
    // This runs on the lowercased text, so "/USERS/" is caught as well. It adds one generic
    // finding however many paths appear.
    if (haystack.find("/users/") != std::string::npos || haystack.find("/home/") != std::string::npos) {
        findings.emplace_back("a home directory path");
    }
    return findings;
}

}  // namespace Telemetry
}  // namespace vividra
