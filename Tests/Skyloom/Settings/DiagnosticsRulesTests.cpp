// The Diagnostics card's texts and the report's preview text (sorted keys at every level,
// a member per line; the two sentences that stand in for it), and the welcome sheet's
// count line in the locale's grouping.
#include <gtest/gtest.h>

#include <QLocale>

#include "Skyloom/Views/Settings/DiagnosticsRules.hpp"
#include "Skyloom/Views/Welcome/WelcomeFacts.hpp"
#include "Skyloom/Settings/SortedKeys.hpp"

namespace {

using namespace vividra;

// Zero and negative counts both give the bare "none" sentence whatever the consent. Declined and
// unasked consent share the "nothing is read" sentence. Granted counts are printed without any
// grouping, so 1204 stays "1204", unlike the welcome line below.
TEST(DiagnosticsRulesTest, TheCrashLineCountsInPlainDigitsAndSaysWhatIsReadByConsent) {
    const struct {
        std::int64_t count;
        TelemetryConsent consent;
        std::string expected;
    } cases[] = {
        {0, TelemetryConsent::granted, "macOS has recorded none for Vividra"},
        {-1, TelemetryConsent::declined, "macOS has recorded none for Vividra"},
        {1, TelemetryConsent::declined,
         "macOS has recorded 1 for Vividra. Nothing is read from them while diagnostics are off."},
        {2, TelemetryConsent::unasked,
         "macOS has recorded 2 for Vividra. Nothing is read from them while diagnostics are off."},
        {12, TelemetryConsent::granted, "macOS has recorded 12 for Vividra. Their signatures are included."},
        {1204, TelemetryConsent::granted, "macOS has recorded 1204 for Vividra. Their signatures are included."},
    };
    // Streaming the count into the failure message names the row that failed, since the loop alone
    // would report only the expression.
    for (const auto& example : cases)
        EXPECT_EQ(settingsView::crashSubtitle(example.count, example.consent), example.expected) << example.count;

    // Only granted consent gets the sentence about nothing being sent; unasked and declined share
    // the other text.
    EXPECT_EQ(diagnosticsCard::reportText(TelemetryConsent::granted),
              "Nothing has been sent. There is no endpoint yet \u2014 read the exact report first.");
    EXPECT_EQ(diagnosticsCard::reportText(TelemetryConsent::unasked), "Nothing is being collected");
    EXPECT_EQ(diagnosticsCard::reportText(TelemetryConsent::declined), "Nothing is being collected");
}

// Each call builds a fresh envelope, so one copy can be altered without touching the expected
// value. The counters are given with wallpaper.apply before app.launch, so the later check shows
// that the preview sorts them itself.
TelemetryEnvelope envelope() {
    TelemetryCrash crash{.appVersion = "1.4-212", .exception = "SIGSEGV", .reason = "bad access",
                         .frames = {"Vividra main"}, .day = "2026-12-01"};
    return TelemetryEnvelope("0F3C2D1E-0000-4000-8000-000000000001", "1.4", "212", "6.1.0", "Example Board",
                             {{"wallpaper.apply", 3}, {"app.launch", 1}},
                             {TelemetrySpan{.name = "search.query", .count = 2, .p50Milliseconds = 4, .p95Milliseconds = 9}},
                             {crash});
}

TEST(DiagnosticsRulesTest, TheReportIsIndentedJsonWithSortedKeysOrOneOfTwoSentences) {
    const std::string text = telemetryPreview::json(envelope());
    // Parsing the preview back and comparing it with toJson shows that the text carries the same
    // data whatever its layout; the checks that follow then test the layout alone.
    EXPECT_EQ(Json::parse(text), envelope().toJson());
    // The expected top-level keys in ascending order.
    const std::vector<std::string> top = {"appBuild", "appVersion", "counters", "crashes", "hardware",
                                          "installID", "schemaVersion", "spans", "systemVersion"};
    std::size_t from = 0;
    for (const auto& name : top) {
        // Each search starts at the previous match, so a key that appears only before its
        // predecessor is not found. The two-space indent and the trailing ": " tie the match to
        // the top level, not to a nested member of the same name.
        const auto at = text.find("\n  \"" + name + "\": ", from);
        ASSERT_NE(at, std::string::npos) << name << " missing or out of order in\n" << text;
        from = at;
    }
    // The helper checks the ordering at every nesting level, not only the top one checked above.
    EXPECT_TRUE(test::keysSorted(text)) << text;
    // The counters object, four spaces deep, lists app.launch before wallpaper.apply, one member
    // per line, with a comma only after the first.
    EXPECT_NE(text.find("\n    \"app.launch\": 1,\n    \"wallpaper.apply\": 3\n"), std::string::npos) << text;

    // An absent envelope means diagnostics are off and yields this sentence in place of JSON.
    EXPECT_EQ(telemetryPreview::json(std::nullopt), "Diagnostics are off, so there is nothing.");
    TelemetryEnvelope broken = envelope();
    // The bytes 0xff and 0xfe are not valid UTF-8, so rendering fails and the preview returns the
    // second sentence.
    broken.hardware = "Board \xff\xfe";
    EXPECT_EQ(telemetryPreview::json(broken), "The report could not be rendered.");
}

// The same count grouped per locale: US English uses commas and German uses periods; 0 gets no
// separator and 1234567 gets two.
TEST(WelcomeRulesTest, TheCountLineGroupsByTheLocale) {
    const struct {
        std::int64_t count;
        QLocale locale;
        QString expected;
    } cases[] = {
        {0, QLocale(QLocale::English, QLocale::UnitedStates), "0 living wallpapers for your Mac."},
        {1204, QLocale(QLocale::English, QLocale::UnitedStates), "1,204 living wallpapers for your Mac."},
        {1204, QLocale(QLocale::German, QLocale::Germany), "1.204 living wallpapers for your Mac."},
        {1234567, QLocale(QLocale::German, QLocale::Germany), "1.234.567 living wallpapers for your Mac."},
    };
    for (const auto& example : cases)
        EXPECT_EQ(welcomeView::countLine(example.count, example.locale), example.expected) << example.count;
}

}  // namespace
