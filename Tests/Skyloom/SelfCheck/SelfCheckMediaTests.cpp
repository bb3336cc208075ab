// The self-check's media block: its texts (the probe's duration, the engine's diagnostics
// list), the process sample, and its one exit when the fixture's original is missing.
#include <gtest/gtest.h>

#include <limits>

#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/MediaChecks.hpp"

namespace {

namespace SelfCheck = vividra::SelfCheck;
namespace test = vividra::test;
using vividra::Json;

// Each row pins the exact text. The round trip through std::stod then checks that the text keeps
// every digit, for example 15.066666666666666. Whole values still carry a digit after the point:
// 15.0 becomes "15.0", not "15".
TEST(SelfCheckMediaTexts, DurationsReadBackWithADigitAfterThePoint) {
    const struct {
        double seconds;
        std::string text;
    } cases[] = {{15.0, "15.0"}, {14.5, "14.5"}, {15.066666666666666, "15.066666666666666"}, {0.1, "0.1"}, {1e21, "1e+21"}};
    for (const auto& row : cases) {
        EXPECT_EQ(SelfCheck::durationText(row.seconds), row.text);
        // Only values below 1e20 are read back; the 1e21 row checks only the exponent form
        // "1e+21".
        if (row.seconds < 1e20) {
            EXPECT_EQ(std::stod(SelfCheck::durationText(row.seconds)), row.seconds);
        }
    }
    // NaN is checked outside the loop because NaN never compares equal to itself, so a round trip
    // through stod could not pass.
    EXPECT_EQ(SelfCheck::durationText(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(SelfCheckMediaTexts, TheDiagnosticsListText) {
    EXPECT_EQ(SelfCheck::diagnosticsText({}), "[]");
    // An empty list is "[]" and an empty object inside it is "[:]", so each entry is written in
    // square brackets with colons, not JSON braces.
    EXPECT_EQ(SelfCheck::diagnosticsText({Json::object()}), "[[:]]");
    const std::string text = SelfCheck::diagnosticsText(
        {Json{{"ignoresMouse", true}, {"canBecomeKey", false}, {"rate", 1.0}, {"level", -2147483623}, {"display", "DP-1"}},
         Json::object()});
    // Keys come out sorted (canBecomeKey, display, ignoresMouse, level, rate), strings are quoted,
    // the double keeps its ".0", the integer is bare, and entries are joined by ", ".
    EXPECT_EQ(text, "[[\"canBecomeKey\": false, \"display\": \"DP-1\", \"ignoresMouse\": true, \"level\": -2147483623, "
                    "\"rate\": 1.0], [:]]");
}

TEST(SelfCheckMediaSample, ProcessorTimeAndPeakMemoryInBytes) {
    const SelfCheck::ProcessUsage usage = SelfCheck::processUsage();
    // Some processor time has already been spent by the time the test runs, so the sample must be
    // above zero.
    EXPECT_GT(usage.processorSeconds, 0.0);
    // Kilobytes times 1024: more than the megabyte any running test program holds.
    EXPECT_GT(usage.maxResidentBytes, 1 << 20);
}

class SelfCheckMediaBlock : public testing::Test, public test::ModelFixture {};

// A model built before any catalogue is set leaves the list empty, so the media block records
// nothing.
TEST_F(SelfCheckMediaBlock, NothingIsRecordedWithoutTheFixtureAndOneFailureWithoutItsOriginal) {
    {
        const auto model = makeModel();
        SelfCheck::CheckList checks;
        test::await(SelfCheck::mediaChecks(*model, checks));
        EXPECT_TRUE(checks.entries.empty());
    }
    setCatalog({test::wallpaperRecord(604414580058732, "Rain on Window")});
    // This second model is built in its own subfolder of the fixture's data folder, with the
    // single record set just above.
    const auto model = makeModel(data / "second");
    SelfCheck::CheckList checks;
    test::await(SelfCheck::mediaChecks(*model, checks));
    // The record's original is absent, so the block records exactly one failed "media-integration"
    // entry and stops there.
    EXPECT_EQ(checks.entries, (std::vector<Json>{{{"name", "media-integration"},
                                                  {"pass", false},
                                                  {"detail", "This original is not downloaded yet."}}}));
    // On this exit nothing is written to the desktop pictures.
    EXPECT_TRUE(desktop.pictures.writes.empty());
}

}  // namespace
