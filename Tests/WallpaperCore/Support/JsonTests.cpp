/*
 * Checks the JSON layer. Decoding is strict and maps scalars to C++ types, with errors that name
 * the failing path, and required and optional keys are covered. Parsing refuses malformed or too
 * deeply nested text. Writing rejects non-finite numbers and invalid UTF-8, sorts keys and can
 * fill a buffer, and snake_case keys convert to camelCase. A parameterised suite drives signed
 * integer decoding from rows of text, acceptance flag and expected value.
 */
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "WallpaperCore/Support/Json.hpp"

using namespace vividra;

namespace {

// One row holds the JSON text, whether decoding to int64 must succeed, and the value then
// expected. The value is unused when the row is refused.
struct IntegerCase {
    const char* text;
    bool accepted;
    std::int64_t value;
};

class SignedIntegerDecoding : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(SignedIntegerDecoding, AcceptsOnlyWholeNumbersInRange) {
    const auto& c = GetParam();
    const Json value = json::parse(c.text);
    if (c.accepted) {
        EXPECT_EQ(json::decode<std::int64_t>(value), c.value);
    } else {
        EXPECT_THROW(json::decode<std::int64_t>(value), DecodeError);
    }
}

// A whole-valued float such as 2.0 is accepted, but 2.5 is not. Both int64 limits decode exactly,
// while one past the maximum, the uint64 maximum and 1e19 are refused, and in these rows strings,
// booleans, null and arrays do not coerce.
INSTANTIATE_TEST_SUITE_P(
    Json, SignedIntegerDecoding,
    ::testing::Values(IntegerCase{"7", true, 7}, IntegerCase{"-7", true, -7}, IntegerCase{"2.0", true, 2},
                      IntegerCase{"2.5", false, 0}, IntegerCase{"9223372036854775807", true, INT64_MAX},
                      IntegerCase{"-9223372036854775808", true, INT64_MIN},
                      IntegerCase{"9223372036854775808", false, 0}, IntegerCase{"18446744073709551615", false, 0},
                      IntegerCase{"1e19", false, 0}, IntegerCase{"\"7\"", false, 0}, IntegerCase{"true", false, 0},
                      IntegerCase{"null", false, 0}, IntegerCase{"[7]", false, 0}));

// Each type takes only its own JSON kind: a string or a number is not a bool, and an integer does
// decode as a double. Unsigned and 32-bit targets refuse values outside their range.
TEST(Json, ExactTypesForOtherScalars) {
    EXPECT_TRUE(json::decode<bool>(json::parse("true")));
    EXPECT_THROW(json::decode<bool>(json::parse("\"true\"")), DecodeError);
    EXPECT_THROW(json::decode<bool>(json::parse("1")), DecodeError);
    EXPECT_EQ(json::decode<std::string>(json::parse("\"caf\\u00e9\"")), "caf\xC3\xA9");
    EXPECT_THROW(json::decode<std::string>(json::parse("5")), DecodeError);
    EXPECT_DOUBLE_EQ(json::decode<double>(json::parse("5")), 5.0);
    EXPECT_DOUBLE_EQ(json::decode<double>(json::parse("2.5")), 2.5);
    EXPECT_THROW(json::decode<double>(json::parse("\"2.5\"")), DecodeError);
    EXPECT_THROW(json::decode<std::uint32_t>(json::parse("-1")), DecodeError);
    EXPECT_THROW(json::decode<std::int32_t>(json::parse("4294967296")), DecodeError);
}

TEST(Json, RequiredAndOptionalKeys) {
    const Json object = json::parse(R"({"a": 1, "n": null, "s": "x"})");
    // required throws both for a missing key and for an explicit null, while optional treats both
    // as absent.
    EXPECT_EQ(json::required<std::int64_t>(object, "a"), 1);
    EXPECT_THROW(json::required<std::int64_t>(object, "missing"), DecodeError);
    EXPECT_THROW(json::required<std::int64_t>(object, "n"), DecodeError);
    EXPECT_EQ(json::optional<std::int64_t>(object, "n"), std::nullopt);
    EXPECT_EQ(json::optional<std::int64_t>(object, "missing"), std::nullopt);
    EXPECT_EQ(json::optionalOr<std::int64_t>(object, "missing", 42), 42);
    // A present value of the wrong type is an error, never the default.
    EXPECT_THROW(json::optionalOr<std::int64_t>(object, "s", 42), DecodeError);
}

TEST(Json, DecodeErrorsNameThePath) {
    const Json object = json::parse(R"({"list": [1, 2, "three"]})");
    try {
        json::required<std::vector<std::int64_t>>(object, "list");
        FAIL() << "expected a decode error";
    } catch (const DecodeError& error) {
        // The path joins the key with the index of the bad element, and the message names both the
        // expected kind and the kind found.
        EXPECT_EQ(error.path(), "list[2]");
        EXPECT_NE(std::string(error.what()).find("expected an integer, found a string"), std::string::npos);
    }
}

TEST(Json, ParseRefusesMalformedDocuments) {
    // The refused inputs are an unclosed object, empty text, trailing text, a comment, a trailing
    // comma, an invalid byte inside a string, and a number too large for a double.
    for (const char* text : {"{", "", "{\"a\": 1} x", "{/* c */}", "[1,]", "\"\xFF\"", "[1e400]"}) {
        EXPECT_THROW(json::parse(text), DecodeError) << text;
    }
}

// Copying, comparing and writing a value recurse once per level: the one reader refuses
// a document nested deeper than the bound before any of that can exhaust the stack.
TEST(Json, ParseRefusesNestingDeeperThanTheBound) {
    // nested(d) builds d opening brackets, any inner text, then d closing brackets. The failure
    // message halves the size to report the depth.
    const auto nested = [](std::size_t depth, std::string_view inner = "") {
        return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
    };
    // Every container counts as a level. 512 arrays pass, and an object holding 511 arrays is also
    // 512 levels, while an object holding 512 arrays is 513.
    EXPECT_NO_THROW(json::parse(nested(512)));
    EXPECT_NO_THROW(json::parse("{\"a\": " + nested(511) + "}"));
    // A million levels shows the refusal happens before deep recursion, and every refusal must
    // give the same reason text.
    for (const std::string& text : {nested(513), nested(1'000'000), "{\"a\": " + nested(512) + "}"}) {
        try {
            json::parse(text);
            FAIL() << "a document " << text.size() / 2 << " deep was read";
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.reason(), "not valid JSON (nested deeper than 512 levels)");
        }
    }
    // Brackets inside strings (escaped quotes included) are text, not nesting.
    EXPECT_EQ(json::parse("[\"" + std::string(600, '[') + "\\\"" + std::string(600, '{') + "\"]").at(0).get<std::string>().size(),
              1201u);
}

TEST(Json, WritingRefusesNonFiniteNumbers) {
    Json object = Json::object();
    // The NaN is nested inside an array, so the pretty writer must look below the top level.
    object["nested"] = Json::array({1.0, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_THROW(json::writePretty(object), EncodeError);
    EXPECT_THROW(json::writeCompact(Json(std::numeric_limits<double>::infinity())), EncodeError);
    // json::number refuses a non-finite value when the value is built, not only when it is
    // written.
    EXPECT_THROW(json::number(-std::numeric_limits<double>::infinity()), EncodeError);
    EXPECT_EQ(json::writeCompact(json::number(1.5)), "1.5");
}

TEST(Json, WritingRefusesInvalidUtf8) {
    EXPECT_THROW(json::writeCompact(Json(std::string("\xC3"))), EncodeError);
}

TEST(Json, PrettyOutputSortsKeysAtEveryLevel) {
    Json object = Json::object();
    object["zeta"] = 1;
    object["alpha"] = Json{{"y", 2}, {"b", 3}};
    // Pretty output sorts keys at every level whatever the insertion order, indents by two spaces
    // and ends without a newline, and compact output is sorted too.
    EXPECT_EQ(json::writePretty(object), "{\n  \"alpha\": {\n    \"b\": 3,\n    \"y\": 2\n  },\n  \"zeta\": 1\n}");
    EXPECT_EQ(json::writeCompact(object), R"({"alpha":{"b":3,"y":2},"zeta":1})");

    // Into a buffer: the same bytes, the earlier content replaced; nothing on failure.
    std::string buffer(100'000, 'x');
    // The earlier 100,000 bytes are replaced, not appended to. A failed write leaves the buffer
    // empty rather than half-written or unchanged.
    json::writePretty(object, buffer);
    EXPECT_EQ(buffer, json::writePretty(object));
    EXPECT_THROW(json::writePretty(Json{{"bad", std::string("\xC3")}}, buffer), EncodeError);
    EXPECT_TRUE(buffer.empty());
}

TEST(Json, SnakeToCamelConversion) {
    // A key with no underscore between words is kept as written (categoryId). Otherwise each word
    // is lower-cased and every word after the first is capitalised, so SHOUTING_CASE becomes
    // shoutingCase. Leading and trailing underscores and an all-underscore key stay, and a doubled
    // underscore between words joins them like a single one.
    const std::pair<const char*, const char*> cases[] = {
        {"category_id", "categoryId"},
        {"hero_carousel", "heroCarousel"},
        {"categoryId", "categoryId"},
        {"key", "key"},
        {"_leading_under", "_leadingUnder"},
        {"trailing_under__", "trailingUnder__"},
        {"double__gap", "doubleGap"},
        {"SHOUTING_CASE", "shoutingCase"},
        {"mixed_CaSe_key", "mixedCaseKey"},
        {"___", "___"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(json::snakeToCamel(input), expected) << input;
    }
}

TEST(Json, KeyConversionReachesNestedObjectsAndKeepsWrittenKeysOnCollision) {
    // Conversion reaches nested objects and objects inside arrays. When a converted key meets one
    // already written in camelCase, the written value 2 is kept and the snake_case key dropped.
    const Json converted = json::convertKeysFromSnakeCase(
        json::parse(R"({"outer_key": {"inner_list": [{"deep_key": 1}]}, "a_b": 1, "aB": 2})"));
    EXPECT_EQ(converted["outerKey"]["innerList"][0]["deepKey"], 1);
    EXPECT_EQ(converted["aB"], 2);
    EXPECT_FALSE(converted.contains("a_b"));
}

}  // namespace
