/*
 * Checks how AppSettings maps to and from JSON: the defaults and the keys they write, missing,
 * null or unknown keys falling back to defaults, any wrongly typed present value failing the whole
 * decode with DecodeError, a full round trip, the text written for floats, and EncodeError for
 * non-finite floats. The helpers decode and everythingSet feed most tests. everythingSet moves
 * every field off its default, so the 19-key checks reach each field, the optional ones included.
 * TelemetryConsent's cases, raw texts and collects are checked last.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WallpaperCore/Records/AppSettings.hpp"

using namespace vividra;

namespace {

// Parses, then decodes. Every text the tests pass here is well-formed JSON, so each DecodeError
// they expect comes from fromJson itself and not from parsing.
AppSettings decode(const char* text) { return AppSettings::fromJson(json::parse(text)); }

// Gives every field, the eight optional ones included, a value other than its default, so encoding
// it writes all 19 keys.
AppSettings everythingSet() {
    AppSettings settings;
    // False rather than nullopt, so the optional key must be written even when it holds false.
    settings.nativeDesktopEnabled = false;
    settings.speed = 0.1F;
    settings.volume = 0.7F;
    settings.showMenuBar = false;
    settings.pauseLowPower = true;
    settings.pauseBattery = true;
    settings.pauseFullscreen = true;
    settings.originalQuality = true;
    // Zero differs from the default limit, so the round trip shows an explicit zero is kept rather
    // than replaced by the default.
    settings.downloadLimitBytes = 0;
    settings.telemetryConsent = TelemetryConsent::declined;
    settings.telemetryInstallID = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    settings.libraryPath = "/media/Wallpapers";
    // Includes both 0x00 and 0xFF. Five bytes encode to eight characters, the last of them a
    // padding sign.
    settings.libraryBookmark = std::vector<std::uint8_t>{0x00, 0xFF, 0x10, 0x80, 0x7F};
    settings.dayMinute = 2000;  // no range check
    settings.nightMinute = -1;
    settings.dayID = "1";
    settings.nightID = "2";
    settings.lightID = "3";
    settings.darkID = "4";
    return settings;
}

TEST(AppSettings, DefaultsAndTheKeysTheyWrite) {
    const AppSettings settings;
    EXPECT_EQ(settings.nativeDesktopEnabled, std::nullopt);
    EXPECT_EQ(settings.speed, 1.0F);
    EXPECT_EQ(settings.volume, 0.0F);
    EXPECT_TRUE(settings.showMenuBar);
    EXPECT_FALSE(settings.pauseLowPower || settings.pauseBattery || settings.pauseFullscreen);
    EXPECT_FALSE(settings.originalQuality);
    EXPECT_EQ(settings.downloadLimitBytes, 5'000'000'000);
    EXPECT_EQ(settings.telemetryConsent, TelemetryConsent::unasked);
    EXPECT_EQ(settings.dayMinute, 360);
    EXPECT_EQ(settings.nightMinute, 1080);

    // Unset optional fields write no key at all, not null, so the default document has exactly
    // these 11 keys. The eight optional keys make up the difference to the 19 of everythingSet.
    EXPECT_EQ(settings.toJson(), json::parse(R"({
        "speed": 1, "volume": 0, "showMenuBar": true, "pauseLowPower": false, "pauseBattery": false,
        "pauseFullscreen": false, "originalQuality": false, "downloadLimitBytes": 5000000000,
        "telemetryConsent": "unasked", "dayMinute": 360, "nightMinute": 1080})"));
}

TEST(AppSettings, MissingAndNullKeysTakeTheirDefaults) {
    EXPECT_EQ(decode("{}"), AppSettings());
    // Keys are matched exactly. Different case, a trailing space or an unknown key are each
    // ignored rather than rejected, so all three values here fall back to defaults.
    EXPECT_EQ(decode(R"({"Speed": 3, "theme": "dark", "volume ": 1})"), AppSettings());
    Json allNull = Json::object();
    const Json full = everythingSet().toJson();
    // Nulls every key the full record writes, the optional ones too, so this shows a null is read
    // the same way as a missing key.
    for (const auto& [key, value] : full.items()) allNull[key] = nullptr;
    EXPECT_EQ(allNull.size(), 19u);
    EXPECT_EQ(AppSettings::fromJson(allNull), AppSettings());

    // An explicit zero survives, so the default applies only when the key is absent or null.
    EXPECT_EQ(decode(R"({"downloadLimitBytes": 0})").downloadLimitBytes, 0);
    EXPECT_EQ(decode(R"({"nativeDesktopEnabled": false})").nativeDesktopEnabled, false);
    // No range checks: out-of-range values are stored as read.
    const AppSettings unchecked = decode(R"({"speed": -2, "dayMinute": 2000.0, "nightMinute": -30})");
    EXPECT_EQ(unchecked.speed, -2.0F);
    // 2000.0 is read as the whole number 2000, while 1.5 fails in the next test. A number with a
    // decimal point is therefore accepted for an integer field only when it has no fraction.
    EXPECT_EQ(unchecked.dayMinute, 2000);
    EXPECT_EQ(unchecked.nightMinute, -30);
}

TEST(AppSettings, APresentValueOfTheWrongTypeFailsTheWholeRecord) {
    // Covers floats past the largest finite 32-bit float, wrong JSON types, a fractional minute,
    // 2^64−1 for the byte limit, consent texts in the wrong case or unknown, bookmark text that
    // does not decode, and a top-level array.
    const char* failing[] = {
        R"({"speed": "1.0"})",
        R"({"speed": 1e39})",  // beyond a 32-bit float
        R"({"volume": -3.4028236e38})",
        R"({"volume": true})",
        R"({"showMenuBar": 1})",
        R"({"nativeDesktopEnabled": "true"})",
        R"({"dayMinute": 1.5})",
        R"({"nightMinute": "1080"})",
        R"({"downloadLimitBytes": 18446744073709551615})",
        R"({"telemetryConsent": "Granted"})",
        R"({"telemetryConsent": "maybe"})",
        R"({"telemetryConsent": 1})",
        R"({"libraryBookmark": "not base64!"})",
        R"({"libraryBookmark": "QUI"})",  // missing padding
        R"({"libraryPath": ["/a"]})",
        R"({"telemetryInstallID": 7})",
        R"({"darkID": 7})",
        R"([])",
    };
    // Each text is tried on its own and streamed with the failure, so a missing throw names its
    // document.
    for (const char* text : failing) {
        EXPECT_THROW(decode(text), DecodeError) << text;
    }
}

TEST(AppSettings, EveryFieldRoundTrips) {
    const AppSettings settings = everythingSet();
    const Json encoded = settings.toJson();
    // All 19 keys are present, so each field, optional or not, is written when set.
    EXPECT_EQ(encoded.size(), 19u);
    EXPECT_EQ(encoded["libraryBookmark"], "AP8QgH8=");
    EXPECT_EQ(encoded["telemetryConsent"], "declined");
    EXPECT_EQ(encoded["nativeDesktopEnabled"], false);
    // The round trip goes through pretty-printed text, so the writer's whitespace must not change
    // what is read back.
    EXPECT_EQ(AppSettings::fromJson(json::parse(json::writePretty(encoded))), settings);

    AppSettings emptyBookmark;
    // Present but empty: it encodes as the empty string and decodes back to an empty vector, not
    // to nullopt.
    emptyBookmark.libraryBookmark = std::vector<std::uint8_t>{};
    EXPECT_EQ(emptyBookmark.toJson()["libraryBookmark"], "");
    EXPECT_EQ(AppSettings::fromJson(emptyBookmark.toJson()), emptyBookmark);
}

TEST(AppSettings, FloatsAreWrittenShortAndReadBackExactly) {
    const std::string text = json::writeCompact(everythingSet().toJson());
    // Float 0.1 widened to double prints as 0.10000000149011612. The check requires the shortest
    // text that reads back as the same float.
    EXPECT_NE(text.find(R"("speed":0.1,)"), std::string::npos) << text;
    // The closing brace right after the value relies on the writer placing volume as the last key.
    EXPECT_NE(text.find(R"("volume":0.7})"), std::string::npos) << text;

    // Includes 16777217.0F, which float stores as 16777216, the largest finite float, the smallest
    // subnormal, negative zero and the smallest normal float. Each must come back equal after a
    // compact write and a read.
    for (const float value : {0.1F, 1.0F / 3.0F, 16777217.0F, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -0.0F, 1.17549435e-38F, 3.4e38F}) {
        AppSettings settings;
        settings.speed = value;
        const AppSettings decoded = AppSettings::fromJson(json::parse(json::writeCompact(settings.toJson())));
        EXPECT_EQ(decoded.speed, value) << value;
    }
}

TEST(AppSettings, NonFiniteFloatsCannotBeEncoded) {
    for (const float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()}) {
        // Infinity and NaN have no JSON number form, so encoding throws instead of writing text.
        // Each field is tried in its own record so the other float stays finite.
        AppSettings speed;
        speed.speed = value;
        EXPECT_THROW(speed.toJson(), EncodeError);
        AppSettings volume;
        volume.volume = value;
        EXPECT_THROW(volume.toJson(), EncodeError);
    }
}

TEST(TelemetryConsent, CasesTextsAndCollection) {
    // allCases must yield exactly these three, in this order.
    EXPECT_EQ(allCases<TelemetryConsent>(),
              (std::array{TelemetryConsent::unasked, TelemetryConsent::granted, TelemetryConsent::declined}));
    EXPECT_EQ(rawValue(TelemetryConsent::unasked), "unasked");
    EXPECT_EQ(rawValue(TelemetryConsent::granted), "granted");
    EXPECT_EQ(rawValue(TelemetryConsent::declined), "declined");
    EXPECT_EQ(fromRawValue<TelemetryConsent>("granted"), TelemetryConsent::granted);
    // The raw-text lookup is case-sensitive and answers nullopt rather than throwing.
    EXPECT_EQ(fromRawValue<TelemetryConsent>("GRANTED"), std::nullopt);
    // Only granted collects. Unasked is treated like declined.
    EXPECT_TRUE(collects(TelemetryConsent::granted));
    EXPECT_FALSE(collects(TelemetryConsent::unasked));
    EXPECT_FALSE(collects(TelemetryConsent::declined));
    EXPECT_EQ(decode(R"({"telemetryConsent": "granted"})").telemetryConsent, TelemetryConsent::granted);
}

}  // namespace
