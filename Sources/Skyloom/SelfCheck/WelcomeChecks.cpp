/*
 * Runs the welcome and diagnostics checks directly against the live model: each step changes the
 * model's state and then records what the model reports. The order matters. The welcome is
 * finished before it is presented again, and events are counted first without consent and then
 * with consent granted. The envelope made under that consent feeds both the leak search and the
 * crash check before consent is declined. forbiddenTexts supplies the search terms from the
 * catalogue, the favourites and the account name.
 */
#include "Skyloom/SelfCheck/WelcomeChecks.hpp"

#include <algorithm>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Diagnostics/Telemetry.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra::SelfCheck {

namespace {

// How many catalogue wallpapers the forbidden texts take.
constexpr std::size_t forbiddenWallpapers = 60;

// For an empty catalogue the key text is "0"; otherwise it is the first wallpaper's key in
// decimal. It serves both as a forbidden term and inside the counted event name.
std::string probeKey(const AppModel& model) {
    return model.catalog().empty() ? std::string("0") : std::to_string(model.catalog().front().key);
}

// Joins at most limit parts with ", ": a limit of 4 on six parts keeps the first four, and an
// empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts, std::size_t limit) {
    std::string text;
    for (std::size_t index = 0; index < std::min(limit, parts.size()); ++index) {
        if (index > 0) text += ", ";
        text += parts[index];
    }
    return text;
}

}  // namespace

std::vector<std::string> forbiddenTexts(const AppModel& model, const std::string& userName) {
    std::vector<std::string> texts{userName, probeKey(model)};
    const WallpaperList& catalog = model.catalog();
    // The bound is the smaller of 60 and the catalogue size. A catalogue of 10 gives 30 texts
    // here, after the two leading ones and before the favourites.
    for (std::size_t index = 0; index < std::min(forbiddenWallpapers, catalog.size()); ++index) {
        texts.push_back(std::to_string(catalog[index].key));
        texts.push_back(catalog[index].title);
        texts.push_back(catalog[index].slug);
    }
    for (const auto& favorite : model.state().favorites) texts.push_back(favorite);
    return texts;
}

void welcomeAndDiagnosticsChecks(AppModel& model, CheckList& checks, const std::string& userName) {
    // Recorded before finishWelcome, so it sees the state the launch left: the welcome neither
    // visible nor marked seen.
    checks.record("welcome-not-shown-during-diagnostics", !model.welcomeVisible() && !model.state().hasSeenWelcome,
                  "suppressed while the app is driving itself");

    // Finishing the welcome and then asking for it again tests that presentation is refused once
    // it is marked seen.
    model.finishWelcome();
    model.presentWelcomeIfNeeded();
    checks.record("welcome-is-shown-once", model.state().hasSeenWelcome && !model.welcomeVisible(),
                  "dismissal marks it seen and it does not come back");

    const bool unasked = model.state().settings.telemetryConsent == TelemetryConsent::unasked;
    // Passes only when consent is still unasked and no envelope can be produced.
    const bool shipsOff = unasked && !model.telemetryEnvelope();
    checks.record("diagnostics-ship-off", shipsOff,
                  "consent " + std::string(rawValue(model.state().settings.telemetryConsent)));

    const auto& events = Telemetry::countableEvents();
    // Every countable event is offered while consent is unasked; the check passes only if none of
    // them left a counter.
    for (const auto& event : events) model.count(event);
    checks.record("diagnostics-collect-nothing-until-granted", model.state().telemetryCounters.empty(),
                  std::to_string(model.state().telemetryCounters.size()) + " counter(s) after " +
                      std::to_string(events.size()) + " attempts");

    model.setTelemetryConsent(TelemetryConsent::granted);
    model.count("launches");
    // For key 17 this counts "wallpaper_17_applied". The next check passes only if every counter
    // name present appears in the countable list.
    model.count("wallpaper_" + probeKey(model) + "_applied");
    const std::optional<TelemetryEnvelope> report = model.telemetryEnvelope();
    std::vector<std::string> names;
    for (const auto& [name, value] : model.state().telemetryCounters) names.push_back(name);
    checks.record("diagnostics-count-only-what-is-listed",
                  std::ranges::all_of(names, [&](const std::string& name) { return events.contains(name); }),
                  joined(names, names.size()));

    // Without a report there is nothing to search, and passing would claim a search of a
    // report that was never made: the missing report is the finding.
    const std::vector<std::string> forbidden = forbiddenTexts(model, userName);
    // Without an envelope, leaked holds the single entry "no envelope", so the check fails with
    // that text as its detail.
    const std::vector<std::string> leaked =
        report ? Telemetry::forbiddenContent(*report, forbidden) : std::vector<std::string>{"no envelope"};
    checks.record("diagnostics-carry-nothing-personal", leaked.empty(),
                  leaked.empty() ? "checked " + std::to_string(forbidden.size()) +
                                       " identifiers, titles and the account name against the real report"
                                 : "leaked: " + joined(leaked, 4));

    const std::vector<TelemetryCrash> crashes = report ? report->crashes : std::vector<TelemetryCrash>{};
    // Needs an envelope holding at least one crash. The detail names the first crash's exception
    // and frame count, or "none" and 0 when there are none.
    checks.record("diagnostics-include-real-crash-signatures", report && !crashes.empty(),
                  std::to_string(crashes.size()) + " crash signature(s), " +
                      (crashes.empty() ? std::string("none") : crashes.front().exception) + " " +
                      std::to_string(crashes.empty() ? 0 : crashes.front().frames.size()) + " own frame(s)");

    model.setTelemetryConsent(TelemetryConsent::declined);
    // Withdrawal passes only when the install ID is gone, the counters are empty and no envelope
    // can be made.
    const bool cleared =
        !model.state().settings.telemetryInstallID && model.state().telemetryCounters.empty() && !model.telemetryEnvelope();
    checks.record("diagnostics-withdrawal-clears-everything", cleared, "");
}

}  // namespace vividra::SelfCheck
