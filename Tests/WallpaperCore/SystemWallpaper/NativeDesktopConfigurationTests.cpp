/*
 * Exercises the desktop configuration value and the helpers that read the wallpaper store around
 * it. The configuration's JSON document must round-trip with its defaults, and decoding must fail
 * as a whole on any missing, null or wrongly typed key. Speeds that are not finite must refuse to
 * encode. Further tests cover video lookup per display with a fallback, playback-speed clamping,
 * which displays a store shows as configured, when a video counts as applied, and where a snapshot
 * falls inside a loop. The anonymous helpers build store records whose desktop choices differ only
 * in the detail a case tests.
 */
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

using namespace vividra;
namespace plist = vividra::platform::plist;

namespace {

// Sets all seven keys. Every value except pauseBattery differs from its default, so a decoder that
// skipped a key would fail the round-trip check. The refusal test also uses it as the base from
// which one key at a time is removed or nulled.
constexpr const char* kComplete =
    R"({"assignments":{"A":"P"},"enabled":false,"paused":true,"speed":1.25,)"
    R"("pauseLowPower":true,"pauseBattery":false,"pauseFullscreen":true})";

// Only assignments is replaced; every other field keeps its default, so videoID cases depend on
// the map alone.
NativeDesktopConfiguration withAssignments(std::map<std::string, std::string> assignments) {
    NativeDesktopConfiguration configuration;
    configuration.assignments = std::move(assignments);
    return configuration;
}

// A record whose desktop surface holds the given choices.
plist::Dictionary recordWithChoices(plist::Array choices, const std::string& surface = "Desktop") {
    // The nesting is surface, then Content, then Choices; surface defaults to "Desktop", the key
    // configuredDisplays reads first.
    return plist::Dictionary{
        {surface, plist::Dictionary{{"Content", plist::Dictionary{{"Choices", std::move(choices)}}}}}};
}

// Configuration is a plain Value so cases can pass either Data or text; configuredDisplays accepts
// both forms.
plist::Dictionary choice(std::string provider, plist::Value configuration) {
    return plist::Dictionary{{"Provider", std::move(provider)}, {"Configuration", std::move(configuration)}};
}

// Copies each character as one byte, which is the form a rewrite stores a configuration in.
plist::Data bytesOf(std::string_view text) { return plist::Data{{text.begin(), text.end()}}; }

// Its single desktop choice names the managed provider with "skyloom-desktop" as bytes, so any
// display that resolves to this record is counted as configured.
plist::Dictionary managedRecord() {
    return recordWithChoices({choice("vov.azizid.Adarevo.extension", bytesOf("skyloom-desktop"))});
}

// Its only choice is from another provider, so a display resolving here is never counted.
plist::Dictionary otherRecord() {
    return recordWithChoices({choice("com.apple.wallpaper.choice.sequoia", bytesOf("x"))});
}

}  // namespace

TEST(NativeDesktopConfiguration, DefaultsRoundTripThroughTheDocument) {
    const NativeDesktopConfiguration empty;
    EXPECT_TRUE(empty.assignments.empty());
    EXPECT_TRUE(empty.enabled);
    EXPECT_FALSE(empty.paused);
    EXPECT_EQ(empty.speed, 1.0);
    EXPECT_FALSE(empty.pauseLowPower || empty.pauseBattery || empty.pauseFullscreen);
    // Encoding then decoding the default value must give it back, so every default is written out
    // rather than omitted.
    EXPECT_EQ(NativeDesktopConfiguration::decode(empty.encoded()), empty);

    const NativeDesktopConfiguration read = NativeDesktopConfiguration::decode(kComplete);
    EXPECT_EQ(read.assignments, (std::map<std::string, std::string>{{"A", "P"}}));
    EXPECT_FALSE(read.enabled);
    EXPECT_TRUE(read.paused);
    EXPECT_EQ(read.speed, 1.25);
    EXPECT_TRUE(read.pauseLowPower);
    EXPECT_FALSE(read.pauseBattery);
    EXPECT_TRUE(read.pauseFullscreen);
    EXPECT_EQ(NativeDesktopConfiguration::decode(read.encoded()), read);

    // Compact, all seven keys, no version.
    const std::string written = read.encoded();
    // No space at all means no indentation or separators; this holds only because no key or value
    // in kComplete contains a space.
    EXPECT_EQ(written.find(' '), std::string::npos);
    // size() on a JSON object counts its top-level keys, so extra keys such as a version field
    // would fail this.
    EXPECT_EQ(json::parse(written).size(), 7u);
}

// Each key of kComplete is removed in one copy and set to null in another; both must throw rather
// than fall back to the default.
TEST(NativeDesktopConfiguration, DecodingRefusesTheWholeDocumentForAnyBadKey) {
    const Json complete = json::parse(kComplete);
    for (const auto& [key, value] : complete.items()) {
        Json missing = complete;
        missing.erase(key);
        EXPECT_THROW(NativeDesktopConfiguration::fromJson(missing), DecodeError) << "without " << key;
        Json null = complete;
        null[key] = nullptr;
        EXPECT_THROW(NativeDesktopConfiguration::fromJson(null), DecodeError) << key << " null";
    }
    // Each patch gives one key the wrong JSON type: a number or text where a bool is expected,
    // text for speed, a non-text assignment value, or an array for the assignments object.
    // update() overwrites only that key in a copy of the complete document.
    const char* wrongTypes[] = {
        R"({"paused":0})", R"({"enabled":"true"})", R"({"speed":"1"})", R"({"assignments":{"A":1}})",
        R"({"assignments":["A"]})", R"({"pauseBattery":1})",
    };
    for (const char* change : wrongTypes) {
        Json document = complete;
        document.update(json::parse(change));
        EXPECT_THROW(NativeDesktopConfiguration::fromJson(document), DecodeError) << change;
    }
    // A top-level array is refused as well, here through decode on text rather than fromJson.
    EXPECT_THROW(NativeDesktopConfiguration::decode("[]"), DecodeError);

    // Two leniencies are expected: an unknown key such as "version" is ignored, and an integer
    // speed is read as a double, so 1 becomes 1.0.
    Json lenient = complete;
    lenient["version"] = 3;
    lenient["speed"] = 1;
    const NativeDesktopConfiguration read = NativeDesktopConfiguration::fromJson(lenient);
    EXPECT_EQ(read.speed, 1.0);
}

TEST(NativeDesktopConfiguration, NonFiniteSpeedsAreNeitherWrittenNorEqual) {
    NativeDesktopConfiguration configuration;
    configuration.speed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(configuration.encoded(), EncodeError);
    // A NaN speed leaves the value unequal even to itself, so no decoded copy can ever compare
    // equal to it.
    EXPECT_FALSE(configuration == configuration);
    configuration.speed = std::numeric_limits<double>::infinity();
    EXPECT_THROW(configuration.encoded(), EncodeError);
}

// An exact key wins. Otherwise, and for nullopt, the value under the smallest key is used. For
// {B:Q, A:P}, "B" gives Q, while "C" gives P because "A" sorts first; an empty map yields nullopt.
TEST(NativeDesktopConfiguration, VideoForADisplayFallsBackToTheSmallestKey) {
    const auto configuration = withAssignments({{"B", "Q"}, {"A", "P"}});
    EXPECT_EQ(configuration.videoID("B"), "Q");
    EXPECT_EQ(configuration.videoID("C"), "P");
    EXPECT_EQ(configuration.videoID(std::nullopt), "P");
    EXPECT_EQ(NativeDesktopConfiguration().videoID("A"), std::nullopt);
    EXPECT_EQ(NativeDesktopConfiguration().videoID(std::nullopt), std::nullopt);

    // Texts, not numbers; upper case before lower case.
    EXPECT_EQ(withAssignments({{"display-2", "two"}, {"display-10", "ten"}}).videoID("display-3"), "ten");
    // 'B' (0x42) sorts before 'a' (0x61), so the smallest key is "B".
    EXPECT_EQ(withAssignments({{"a", "lower"}, {"B", "upper"}}).videoID(std::nullopt), "upper");
}

TEST(NativeDesktopConfiguration, PlaybackSpeedIsClamped) {
    const std::pair<double, double> cases[] = {
        {3.0, 1.5}, {0.25, 0.5}, {1.25, 1.25}, {0.5, 0.5}, {1.5, 1.5},
        {std::numeric_limits<double>::infinity(), 1.0}, {-std::numeric_limits<double>::infinity(), 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
    };
    for (const auto& [speed, expected] : cases) {
        NativeDesktopConfiguration configuration;
        configuration.speed = speed;
        EXPECT_EQ(configuration.playbackSpeed(), expected) << speed;
    }
}

// A display counts when its resolved record's desktop choices include the managed provider,
// matched case-sensitively, with "skyloom-desktop" as UTF-8 bytes or text. Its own record under
// Displays is used when that record has usable desktop choices, or a Linked one when Desktop is
// not a dictionary. Otherwise AllSpacesAndDisplays is used, else SystemDefault.
TEST(NativeDesktopSelection, ConfiguredDisplaysReadTheDesktopChoices) {
    const std::set<std::string> displays{"D1", "D2", "display-3"};
    struct Case {
        const char* name;
        plist::Dictionary store;
        std::set<std::string> expected;
    };
    // In the ignored-Displays case, D2's text value makes the whole Displays dictionary unusable.
    // D1 therefore resolves through SystemDefault and is counted, even though its own record holds
    // another provider's choice.
    const Case cases[] = {
        {"configuration as data", {{"Displays", plist::Dictionary{{"D1", managedRecord()}}}}, {"D1"}},
        {"configuration as text",
         {{"Displays",
           plist::Dictionary{
               {"D1", recordWithChoices({choice("vov.azizid.Adarevo.extension", "skyloom-desktop")})}}}},
         {"D1"}},
        {"provider in another case",
         {{"Displays",
           plist::Dictionary{
               {"D1", recordWithChoices({choice("VOV.azizid.Adarevo.extension", bytesOf("skyloom-desktop"))})}}}},
         {}},
        {"configuration not UTF-8",
         {{"Displays",
           plist::Dictionary{{"D1", recordWithChoices({choice("vov.azizid.Adarevo.extension",
                                                               plist::Data{{0xFF, 0xFE}})})}}}},
         {}},
        {"one managed choice among others",
         {{"Displays",
           plist::Dictionary{{"D1", recordWithChoices({choice("other", "x"),
                                                       choice("vov.azizid.Adarevo.extension", "skyloom-desktop")})}}}},
         {"D1"}},
        {"fallback to AllSpacesAndDisplays",
         {{"AllSpacesAndDisplays", managedRecord()}, {"SystemDefault", otherRecord()},
          {"Displays", plist::Dictionary{{"D1", otherRecord()}}}},
         {"D2", "display-3"}},
        {"AllSpacesAndDisplays without desktop choices falls back to SystemDefault",
         {{"AllSpacesAndDisplays", plist::Dictionary{{"Idle", plist::Dictionary{}}}},
          {"SystemDefault", managedRecord()}},
         {"D1", "D2", "display-3"}},
        {"a display record without usable choices takes the fallback",
         {{"SystemDefault", managedRecord()},
          {"Displays", plist::Dictionary{{"D1", plist::Dictionary{{"Desktop", "$null"}}}}}},
         {"D1", "D2", "display-3"}},
        {"Linked when Desktop is not a dictionary",
         {{"Displays",
           plist::Dictionary{{"D2", plist::Dictionary{{"Desktop", "$null"},
                                                      {"Linked", managedRecord().at("Desktop")}}}}}},
         {"D2"}},
        {"a Displays value that is not a dictionary of records is ignored",
         {{"SystemDefault", managedRecord()},
          {"Displays", plist::Dictionary{{"D1", otherRecord()}, {"D2", "text"}}}},
         {"D1", "D2", "display-3"}},
        {"choices holding a non-dictionary are unusable",
         {{"Displays", plist::Dictionary{{"D1", recordWithChoices({managedRecord(), "text"})}}}}, {}},
        {"none of the three", {{"Spaces", plist::Dictionary{}}}, {}},
    };
    for (const Case& c : cases) {
        // The case name is streamed into the failure message so a failing row can be identified.
        EXPECT_EQ(NativeDesktopSelection::configuredDisplays(c.store, displays), c.expected) << c.name;
    }
}

// True only when the target set is non-empty and every target is assigned the video. A target
// missing from assignments (D) fails. When the configured set is given rather than nullopt, every
// target must also be in it.
TEST(WallpaperApplicationStatus, AppliedOnEveryTargetDisplay) {
    const std::map<std::string, std::string> assignments{{"A", "42"}, {"B", "42"}, {"C", "7"}};
    EXPECT_FALSE(WallpaperApplicationStatus::isApplied("42", {}, assignments, std::nullopt));
    EXPECT_TRUE(WallpaperApplicationStatus::isApplied("42", {"A", "B"}, assignments, std::nullopt));
    EXPECT_FALSE(WallpaperApplicationStatus::isApplied("42", {"A", "C"}, assignments, std::nullopt));
    EXPECT_FALSE(WallpaperApplicationStatus::isApplied("42", {"A", "D"}, assignments, std::nullopt));
    EXPECT_TRUE(WallpaperApplicationStatus::isApplied("42", {"A", "B"}, assignments, std::set<std::string>{"A", "B"}));
    EXPECT_FALSE(WallpaperApplicationStatus::isApplied("42", {"A", "B"}, assignments, std::set<std::string>{"A"}));
    EXPECT_FALSE(WallpaperApplicationStatus::isApplied("42", {"A"}, assignments, std::set<std::string>{}));
}

// The result is elapsed modulo duration: 25 over 10 gives 5, 7.5 stays 7.5, and 20 gives 0. An
// elapsed value that is missing, zero, negative or non-finite, or a duration that is not a
// positive finite number, gives 0.
TEST(NativeSnapshotTime, PositionInsideTheLoop) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(NativeSnapshotTime::seconds(25.0, 10.0), 5.0);
    EXPECT_EQ(NativeSnapshotTime::seconds(7.5, 10.0), 7.5);
    EXPECT_EQ(NativeSnapshotTime::seconds(20.0, 10.0), 0.0);
    const std::pair<std::optional<double>, double> zero[] = {
        {std::nullopt, 10.0}, {0.0, 10.0}, {-3.0, 10.0}, {inf, 10.0}, {nan, 10.0},
        {25.0, 0.0},          {25.0, -1.0}, {25.0, inf},  {25.0, nan},
    };
    for (const auto& [elapsed, duration] : zero) {
        // value_or(-99) is only there so the nullopt case can be printed in the failure message.
        EXPECT_EQ(NativeSnapshotTime::seconds(elapsed, duration), 0.0) << elapsed.value_or(-99) << " " << duration;
    }
}
