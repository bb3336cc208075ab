/*
 * Exercises the telemetry path from records to report. Envelope, crash and span records must
 * become JSON with every key and decode back again, and decoding rejects any missing, null or
 * mistyped required key. Telemetry::report builds an envelope only with granted consent and an
 * install identifier; it keeps only the countable counters, capped, converts spans to whole
 * milliseconds and cuts the crashes to maximumCrashes. Each crash text passes through scrubPaths,
 * which turns the home folder and user folders into "~". forbiddenContent then lists the given
 * words and any home paths it finds in the encoded envelope.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Support/Environment.hpp"
#include "WallpaperCore/Diagnostics/Telemetry.hpp"

using namespace vividra;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Shared identifier, written literally into the expected compact JSON of the first test.
const std::string installID = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

// Fully populated base for the round-trip and decode tests: two counters, one span and two
// crashes. The second crash has no reason and no frames, so the optional-key path is covered.
TelemetryEnvelope sampleEnvelope() {
    return TelemetryEnvelope(installID, "1.5", "90", "6.1.0", "ThinkPad", {{"launches", 3}, {"searches_run", 1}},
                             {TelemetrySpan{.name = "search.query", .count = 4, .p50Milliseconds = 2, .p95Milliseconds = 9}},
                             {TelemetryCrash{.appVersion = "1.5-90",
                                             .exception = "EXC_BAD_ACCESS",
                                             .reason = "Segmentation fault: 11",
                                             .frames = {"Vividra main", "Vividra AppModel.apply"},
                                             .day = "2024-05-01"},
                              TelemetryCrash{.appVersion = "1.4-87", .exception = "SIGABRT", .reason = std::nullopt, .frames = {},
                                             .day = "2024-04-30"}});
}

// ---- records ------------------------------------------------------------------

TEST(TelemetryRecords, AnEmptyReportWritesEveryKey) {
    // Empty counters, spans and crashes must still write their keys, as {} and [].
    const TelemetryEnvelope envelope(installID, "0", "0", "6.1.0", "unknown", {}, {}, {});
    EXPECT_EQ(envelope.schemaVersion, 1);
    // Compact output lists the keys sorted by name, not in constructor order, so the expected
    // string is sorted too.
    EXPECT_EQ(json::writeCompact(envelope.toJson()),
              R"({"appBuild":"0","appVersion":"0","counters":{},"crashes":[],"hardware":"unknown",)"
              R"("installID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","schemaVersion":1,"spans":[],"systemVersion":"6.1.0"})");
}

TEST(TelemetryRecords, ACrashWithoutReasonHasNoReasonKey) {
    const auto crashes = sampleEnvelope().crashes;
    EXPECT_EQ(crashes[0].toJson(), json::parse(R"({"appVersion": "1.5-90", "exception": "EXC_BAD_ACCESS",
        "reason": "Segmentation fault: 11", "frames": ["Vividra main", "Vividra AppModel.apply"], "day": "2024-05-01"})"));
    // A reason of nullopt drops the key rather than writing null.
    EXPECT_FALSE(crashes[1].toJson().contains("reason"));
    // A span built with only a name writes the zero defaults of the other three fields.
    EXPECT_EQ(TelemetrySpan{.name = "a.b"}.toJson(),
              json::parse(R"({"name": "a.b", "count": 0, "p50Milliseconds": 0, "p95Milliseconds": 0})"));
}

TEST(TelemetryRecords, RoundTripAndSchemaVersionAsWritten) {
    const TelemetryEnvelope envelope = sampleEnvelope();
    // The round trip goes through pretty output, so decoding must not depend on the compact
    // layout.
    EXPECT_EQ(TelemetryEnvelope::fromJson(json::parse(json::writePretty(envelope.toJson()))), envelope);

    Json other = envelope.toJson();
    // fromJson keeps whatever schemaVersion the document holds instead of forcing 1.
    other["schemaVersion"] = 7;
    EXPECT_EQ(TelemetryEnvelope::fromJson(other).schemaVersion, 7);

    Json nullReason = envelope.crashes[0].toJson();
    // An explicit null reason decodes the same as an absent one.
    nullReason["reason"] = nullptr;
    EXPECT_EQ(TelemetryCrash::fromJson(nullReason).reason, std::nullopt);
}

TEST(TelemetryRecords, DecodingRequiresEveryKeyButTheReason) {
    const Json envelope = sampleEnvelope().toJson();
    // Each top-level key is removed and then set to null in turn, and both must throw; streaming
    // the key into the message names the one that slipped through.
    for (const auto& [key, _] : envelope.items()) {
        Json missing = envelope;
        missing.erase(key);
        EXPECT_THROW(TelemetryEnvelope::fromJson(missing), DecodeError) << key;
        Json null = envelope;
        null[key] = nullptr;
        EXPECT_THROW(TelemetryEnvelope::fromJson(null), DecodeError) << key;
    }
    // reason is left out of this list because it is the only optional crash key.
    for (const char* key : {"appVersion", "exception", "frames", "day"}) {
        Json crash = envelope["crashes"][0];
        crash.erase(key);
        EXPECT_THROW(TelemetryCrash::fromJson(crash), DecodeError) << key;
    }
    for (const char* key : {"name", "count", "p50Milliseconds", "p95Milliseconds"}) {
        Json span = envelope["spans"][0];
        span.erase(key);
        EXPECT_THROW(TelemetrySpan::fromJson(span), DecodeError) << key;
    }
    // Counters must be an object of integers: a string value, a fraction and an array in place of
    // the object all fail.
    for (const char* bad : {R"({"launches": "3"})", R"({"launches": 1.5})", R"([])"}) {
        Json wrong = envelope;
        wrong["counters"] = json::parse(bad);
        EXPECT_THROW(TelemetryEnvelope::fromJson(wrong), DecodeError) << bad;
    }
    Json wrongFrame = envelope["crashes"][0];
    // Frames must be strings; a number in the array fails.
    wrongFrame["frames"] = Json::array({1});
    EXPECT_THROW(TelemetryCrash::fromJson(wrongFrame), DecodeError);
}

// ---- counters, spans, report ----------------------------------------------------

TEST(Telemetry, TheSevenCountableEvents) {
    // The comparison is unordered, so only the set of seven names is fixed.
    EXPECT_THAT(Telemetry::countableEvents(),
                ::testing::UnorderedElementsAre("launches", "wallpapers_applied", "wallpapers_saved", "searches_run",
                                                "playlists_played", "downloads_reclaimed", "native_desktop_declined"));
}

TEST(Telemetry, AcceptedCountersKeepCountableValuesFromOneAndCapThem) {
    // Values below one are dropped (launches 0, playlists_played -3), and so are names outside the
    // set, compared case-sensitively ("Launches", "wallpaper_42_applied"). Values above 1,000,000
    // are capped: 2,500,000 becomes 1,000,000. The bounds themselves are kept: 1,000,000 and 1.
    EXPECT_EQ(Telemetry::acceptedCounters({{"launches", 0},
                                           {"searches_run", 5},
                                           {"wallpapers_applied", 2'500'000},
                                           {"wallpaper_42_applied", 9},
                                           {"Launches", 4},
                                           {"playlists_played", -3},
                                           {"wallpapers_saved", 1'000'000},
                                           {"downloads_reclaimed", 1}}),
              (std::map<std::string, std::int64_t>{{"searches_run", 5},
                                                   {"wallpapers_applied", 1'000'000},
                                                   {"wallpapers_saved", 1'000'000},
                                                   {"downloads_reclaimed", 1}}));
}

TEST(Telemetry, SpansInWholeMillisecondsRoundedHalfAwayFromZero) {
    const std::vector<PerformanceStatistics> statistics{
        PerformanceStatistics{.span = PerformanceSpan::appLaunch, .count = 1, .medianSeconds = 0.0125, .p95Seconds = 0.0125},
        PerformanceStatistics{.span = PerformanceSpan::searchQuery, .count = 40, .medianSeconds = 0.0024999, .p95Seconds = 1.9996},
        PerformanceStatistics{.span = PerformanceSpan::desktopCommit, .count = 2, .medianSeconds = 0.0, .p95Seconds = 0.0005},
    };
    // Seconds times 1000, rounded half away from zero: 0.0125 gives 12.5 and so 13; 0.0024999
    // gives 2.4999 and so 2; 1.9996 gives 1999.6 and so 2000; 0.0005 gives 0.5 and so 1. Order and
    // counts pass through unchanged.
    EXPECT_THAT(Telemetry::spans(statistics),
                ElementsAre(TelemetrySpan{.name = "app.launch", .count = 1, .p50Milliseconds = 13, .p95Milliseconds = 13},
                            TelemetrySpan{.name = "search.query", .count = 40, .p50Milliseconds = 2, .p95Milliseconds = 2000},
                            TelemetrySpan{.name = "desktop.commit", .count = 2, .p50Milliseconds = 0, .p95Milliseconds = 1}));
}

TEST(Telemetry, AReportOnlyWithConsentAndAnInstallIdentifier) {
    const TelemetrySystem system{"1.5", "90", "6.1.0", "unknown"};
    const std::vector<PerformanceStatistics> statistics{
        PerformanceStatistics{.span = PerformanceSpan::catalogLoad, .count = 1, .medianSeconds = 0.2, .p95Seconds = 0.2}};
    std::vector<TelemetryCrash> crashes;
    // Twelve crashes, more than the cap, each with a distinct version so the kept ones can be told
    // apart.
    for (int i = 0; i < 12; ++i) {
        crashes.push_back(TelemetryCrash{.appVersion = std::to_string(i), .exception = "unknown", .reason = std::nullopt,
                                         .frames = {}, .day = ""});
    }

    AppSettings settings;
    settings.telemetryInstallID = installID;
    // Neither unasked nor declined consent yields a report, even with an identifier set.
    for (const auto consent : {TelemetryConsent::unasked, TelemetryConsent::declined}) {
        settings.telemetryConsent = consent;
        EXPECT_EQ(Telemetry::report(settings, {}, statistics, crashes, system), std::nullopt);
    }
    settings.telemetryConsent = TelemetryConsent::granted;
    // Granted consent without an identifier also yields nothing.
    settings.telemetryInstallID.reset();
    EXPECT_EQ(Telemetry::report(settings, {}, statistics, crashes, system), std::nullopt);

    settings.telemetryInstallID = installID;
    // Counters go through acceptedCounters, so "other" is dropped.
    const auto envelope = Telemetry::report(settings, {{"launches", 2}, {"other", 1}}, statistics, crashes, system);
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(envelope->schemaVersion, 1);
    EXPECT_EQ(envelope->installID, installID);
    EXPECT_EQ(envelope->appVersion, "1.5");
    EXPECT_EQ(envelope->appBuild, "90");
    EXPECT_EQ(envelope->systemVersion, "6.1.0");
    EXPECT_EQ(envelope->hardware, "unknown");
    EXPECT_EQ(envelope->counters, (std::map<std::string, std::int64_t>{{"launches", 2}}));
    EXPECT_EQ(envelope->spans, Telemetry::spans(statistics));
    ASSERT_EQ(envelope->crashes.size(), Telemetry::maximumCrashes);
    // The last kept crash is "9" rather than "11", so the trailing crashes are the ones dropped.
    EXPECT_EQ(envelope->crashes.back().appVersion, "9");
}

// ---- scrubbing --------------------------------------------------------------------

TEST(TelemetryScrub, HomeAndUserFolders) {
    struct Case {
        const char* home;
        const char* text;
        const char* scrubbed;
    };
    // Each case gives a home folder, an input and the expected text. The home folder becomes "~",
    // and a trailing slash on it is ignored. Any name under /Users/ or /home/ is replaced whole,
    // so /Users/alice/x becomes ~/x even with home /Users/al. Elsewhere the home folder is
    // replaced as a plain prefix, so /srv/people/alex/y becomes ~ex/y. The /Users/ and /home/
    // prefixes match only in that exact case. An empty home still scrubs user folders.
    const std::vector<Case> cases{
        {"/Users/al", "/Users/al", "~"},
        {"/Users/al", "open /Users/al/Movies/a.mov failed", "open ~/Movies/a.mov failed"},
        {"/Users/al", "/Users/alice/x", "~/x"},  // a longer name is another user, not "~ice/x"
        {"/Users/al/", "\"/Users/al\" and /Users/al", "\"~\" and ~"},
        {"/Users/al", "/Users/bob/Library and /Users/Shared/f", "~/Library and ~/f"},
        {"/home/al", "/home/al/src/a.cpp:12", "~/src/a.cpp:12"},
        {"/home/al", "/home/alice/x /home/al", "~/x ~"},
        // Outside the user folders the home folder goes wherever it stands.
        {"/srv/people/al", "/srv/people/al/x /srv/people/alex/y", "~/x ~ex/y"},
        {"", "/home/j\xC3\xB6rg/x", "~/x"},
        {"/Users/al", "/users/bob/x /HOME/bob", "/users/bob/x /HOME/bob"},
        // The name ends at a "/", a space, a double quote or a line break.
        {"", "/Users/bob x", "~ x"},
        {"", "\"/Users/bob\"", "\"~\""},
        {"", "/Users/bob\nnext", "~\nnext"},
        {"", "/Users/bob\r\n", "~\r\n"},
        {"", "/Users/bob\vx\fy", "~\vx\fy"},
        {"", "/Users/bob\xC2\x85x", "~\xC2\x85x"},
        {"", "/Users/bob\xE2\x80\xA8x", "~\xE2\x80\xA8x"},
        {"", "/Users/bob\xE2\x80\xA9x", "~\xE2\x80\xA9x"},
        // Without a name an occurrence stays; later ones are still scrubbed.
        {"", "/Users/", "/Users/"},
        {"", "/Users//x", "/Users//x"},
        {"", "/Users/ missing; /Users/bob/x", "/Users/ missing; ~/x"},
        {"", "/Users/\"/home/bob", "/Users/\"~"},
        {"", "/Users//Users/bob", "/Users/~"},
        {"", "/home/\n/home/\xE2\x80\xA8", "/home/\n/home/\xE2\x80\xA8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Telemetry::scrubPaths(c.text, c.home), c.scrubbed) << c.text << " with home " << c.home;
    }
}

// No part of the home folder survives, whatever character follows it; a user folder
// whose name merely begins with the home folder's name is scrubbed whole instead.
TEST(TelemetryScrub, TheHomeFolderGoesWhateverFollowsIt) {
    for (const char* home : {"/srv/me", "/home/me", "/Users/me"}) {
        // None of these ten followers ends a user name by the earlier cases, yet only "~" and the
        // follower may remain, because the home folder is removed as a prefix wherever it stands.
        for (const std::string follower : {".", ":", "'", ")", ";", "\t", ",", "!", "]", "\\"}) {
            const std::string text = std::string("Could not open ") + home + follower + " now";
            EXPECT_EQ(Telemetry::scrubPaths(text, home), "Could not open ~" + follower + " now")
                << text << " with home " << home;
        }
    }
    // Names that merely start with "me" belong to other users and collapse to "~" up to the next
    // slash, space or double quote, which is why "(/home/me_2)" loses its closing parenthesis too.
    const std::vector<std::pair<const char*, const char*>> otherUsers{
        {"/home/me/a /home/meg/b", "~/a ~/b"},
        {"/home/me.smith/x", "~/x"},
        {"/home/me-old: gone", "~ gone"},
        {"(/home/me_2)", "(~"},
    };
    for (const auto& [text, scrubbed] : otherUsers) EXPECT_EQ(Telemetry::scrubPaths(text, "/home/me"), scrubbed) << text;
}

TEST(TelemetryScrub, EveryCrashTextIsScrubbedOnItsWayIntoTheReport) {
    const test::ScopedEnvironment home("HOME");
    // report scrubs with the home folder taken from HOME, here /srv/me.
    home.set("/srv/me");
    AppSettings settings;
    settings.telemetryConsent = TelemetryConsent::granted;
    settings.telemetryInstallID = installID;
    // Every text field carries a path, including appVersion and day, so the expected crash shows
    // each field scrubbed.
    const TelemetryCrash crash{.appVersion = "1.0 (/srv/me/build)-7",
                               .exception = "EXC_BAD_ACCESS at /home/someone/lib",
                               .reason = "Namespace /srv/me.",
                               .frames = {"Vividra /Users/kim/main.cpp"},
                               .day = "/srv/me"};
    const auto envelope = Telemetry::report(settings, {}, {}, {crash}, TelemetrySystem{"1", "1", "6.1.0", "unknown"});
    ASSERT_TRUE(envelope.has_value());
    ASSERT_EQ(envelope->crashes.size(), 1u);
    EXPECT_EQ(envelope->crashes[0], (TelemetryCrash{.appVersion = "1.0 (~/build)-7",
                                                   .exception = "EXC_BAD_ACCESS at ~/lib",
                                                   .reason = "Namespace ~.",
                                                   .frames = {"Vividra ~/main.cpp"},
                                                   .day = "~"}));
    // With the home folder passed as a word, forbiddenContent finds nothing, because no copy of it
    // survived into the report.
    EXPECT_EQ(Telemetry::forbiddenContent(*envelope, {"/srv/me"}), std::vector<std::string>{});
}

TEST(TelemetryScrub, TheHomeFolderIsReadOnEveryCall) {
    const test::ScopedEnvironment home("HOME");
    home.set("/srv/people/zed/");
    // The trailing slash on HOME is ignored, so /srv/people/zedd becomes ~d.
    EXPECT_EQ(Telemetry::scrubPaths("/srv/people/zed/a /srv/people/zedd"), "~/a ~d");
    home.set("/var/lib/kim");
    // After the switch, the earlier home is no longer under the prefix being replaced and stays
    // unchanged.
    EXPECT_EQ(Telemetry::scrubPaths("/srv/people/zed/a /var/lib/kim/b"), "/srv/people/zed/a ~/b");
}

TEST(TelemetryScrub, OurFramesNameTheExecutable) {
    // Matching on the executable name is case-sensitive: the lower-case and upper-case spellings
    // are dropped along with the system library frame.
    EXPECT_THAT(Telemetry::ourFrames({"libsystem_kernel.dylib __pthread_kill", "vividra lower case", "VIVIDRA main"},
                                     "Vividra"),
                IsEmpty());

    std::vector<std::string> frames;
    // Sixty frames, half of them ours. Only the first maximumFramesPerCrash of ours survive, in
    // order and path-scrubbed; f0 to f19 puts that limit at twenty.
    for (int i = 0; i < 30; ++i) {
        frames.push_back("libc.so memcpy");
        frames.push_back("Vividra f" + std::to_string(i) + " /Users/bob/src");
    }
    const auto kept = Telemetry::ourFrames(frames, "Vividra");
    ASSERT_EQ(kept.size(), Telemetry::maximumFramesPerCrash);
    EXPECT_EQ(kept.front(), "Vividra f0 ~/src");
    EXPECT_EQ(kept.back(), "Vividra f19 ~/src");
    // The name need not begin the frame; a frame that contains it later on is kept as given.
    EXPECT_THAT(Telemetry::ourFrames({"Render VividraKit.render"}, "Vividra"), ElementsAre("Render VividraKit.render"));
}

// ---- forbidden content -------------------------------------------------------------

TEST(TelemetryForbidden, ACleanReportHasNoFindings) {
    // None of these words occurs anywhere in the sample envelope.
    EXPECT_THAT(Telemetry::forbiddenContent(sampleEnvelope(), {"alice", "Aurora Borealis", "4711", "aurora-borealis"}),
                IsEmpty());
}

TEST(TelemetryForbidden, FindsWordsRegardlessOfCaseInTheFormPassedIn) {
    TelemetryEnvelope envelope = sampleEnvelope();
    envelope.crashes[0].frames.push_back("Vividra Open(aurora-borealis) by ALICE \xC3\x89" "clair/x");
    envelope.hardware = "Kim's \xC3\xA9" "clair";
    // Matching ignores case but is not plain substring search: "al" is not reported although ALICE
    // contains it, and neither is "x". Findings keep the order and spelling of the list, so
    // "Alice" and "alice" are both reported.
    EXPECT_THAT(Telemetry::forbiddenContent(envelope, {"Alice", "al", "x", "\xC3\xA9\xC3\xA9", "AURORA-Borealis",
                                                       "missing", "alice", "\xC3\x89" "CLAIR", "clair/x"}),
                ElementsAre("Alice", "AURORA-Borealis", "alice", "\xC3\x89" "CLAIR", "clair/x"));
}

TEST(TelemetryForbidden, HomePathsInAnyCaseAreReportedLast) {
    // Home prefixes are found in any case, even "/uSeRs/" with no name after it.
    for (const char* leak : {"/Users/bob", "/USERS/bob", "/uSeRs/", "/home/kim", "/HOME/kim"}) {
        TelemetryEnvelope envelope = sampleEnvelope();
        envelope.crashes[1].reason = std::string("at ") + leak;
        EXPECT_THAT(Telemetry::forbiddenContent(envelope, {"bob", "kim"}),
                    ::testing::Contains("a home directory path"))
            << leak;
        // With or without words to search, the home-path finding comes after every word finding.
        EXPECT_EQ(Telemetry::forbiddenContent(envelope, {}).back(), "a home directory path") << leak;
    }
}

TEST(TelemetryForbidden, AReportThatCannotBeEncoded) {
    TelemetryEnvelope envelope = sampleEnvelope();
    // Once the envelope cannot be encoded, that single finding replaces the word search, so
    // "alice" is not checked.
    envelope.crashes[0].frames.push_back("Vividra \xFF");
    EXPECT_THAT(Telemetry::forbiddenContent(envelope, {"alice"}), ElementsAre("the envelope could not be encoded"));
}

}  // namespace
