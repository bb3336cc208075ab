/*
 * Tests the property list reader and writer. It checks round trips of every value kind through the
 * binary form, reading XML, typed lookups in a dictionary, and refusal of malformed, too deeply
 * nested or non-UTF-8 input in either direction. The helpers build input by hand: xml wraps a body
 * in the plist header, nested and nestedBinary make arrays nested to a chosen depth in each form,
 * and nestedValue builds the same depth as a value to compare with or to write.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PropertyList/PropertyList.hpp"

using namespace vividra::platform;

namespace {

// Wraps a body in the XML declaration and plist element, so each test writes only the value.
std::string xml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

// depth opening tags followed by as many closing ones: depth 2 gives
// <array><array></array></array>.
std::string nested(std::size_t depth) {
    std::string body;
    for (std::size_t i = 0; i < depth; ++i) body += "<array>";
    for (std::size_t i = 0; i < depth; ++i) body += "</array>";
    return xml(body);
}

// A binary list of `depth` arrays, each holding the next (the last one empty).
std::string nestedBinary(std::uint32_t depth) {
    // Appends the low size bytes of value, most significant first: 258 with size 4 appends 00 00
    // 01 02.
    const auto bigEndian = [](std::string& out, std::uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // Layout: the header, the objects in order, the offset table, then the trailer.
    std::string bytes = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < depth; ++i) {
        // Records where object i starts; the offset table is built from these.
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        // Every array but the last holds one reference, the index i + 1 of the next array, in four
        // bytes to match the reference size set in the trailer.
        if (i + 1 < depth) {
            bytes.push_back(static_cast<char>(0xA1));
            bigEndian(bytes, i + 1, 4);
        } else {
            bytes.push_back(static_cast<char>(0xA0));
        }
    }
    // The offset table starts right after the last object, and the trailer must name this
    // position.
    const std::uint64_t table = bytes.size();
    for (const std::uint32_t offset : offsets) bigEndian(bytes, offset, 4);
    // Six unused bytes open the trailer; the two sizes and the three 8-byte fields follow: object
    // count, index 0 of the outermost array as the top object, and the table's position.
    bytes.append(6, '\0');
    bytes.push_back(4);  // offset size
    bytes.push_back(4);  // reference size
    bigEndian(bytes, depth, 8);
    bigEndian(bytes, 0, 8);
    bigEndian(bytes, table, 8);
    return bytes;
}

// Starts from one empty array and wraps it depth - 1 times, so depth 64 equals what
// nestedBinary(64) describes.
plist::Value nestedValue(std::size_t depth) {
    plist::Value value = plist::Array{};
    for (std::size_t i = 1; i < depth; ++i) value = plist::Array{value};
    return value;
}

}  // namespace

TEST(PropertyList, EveryKindSurvivesTheBinaryForm) {
    const plist::Dictionary document{
        {"text", "$null"},
        {"unicode", "caf\xC3\xA9"},
        {"beyond the basic plane \xF0\x9F\x98\x80", "\xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"yes", true},
        {"no", false},
        {"count", std::int64_t{42}},
        {"negative", std::int64_t{-7}},
        {"large", std::int64_t{1} << 40},
        {"real", 0.25},
        {"date", plist::Date{700'000'000.125}},
        {"before2001", plist::Date{-86'400}},  // libplist reads back only whole seconds before 2001 exactly
        {"data", plist::Data{{0, 1, 0xFF, 0}}},
        {"empty data", plist::Data{}},
        {"uid", plist::Uid{3}},
        {"list", plist::Array{1, "two", plist::Array{}}},
        {"nested", plist::Dictionary{{"inner", plist::Dictionary{}}}},
    };
    const std::string bytes = plist::writeBinary(document);
    ASSERT_TRUE(bytes.starts_with("bplist00"));
    // The general parse and parseDictionary must both give back the same document.
    EXPECT_EQ(plist::parse(bytes), plist::Value(document));
    EXPECT_EQ(plist::parseDictionary(bytes), document);
}

TEST(PropertyList, ReadsXml) {
    const auto value = plist::parse(xml(
        "<dict><key>Type</key><string>linked</string><key>Configuration</key><data>c2t5</data>"
        "<key>LastSet</key><date>2001-01-02T00:00:00Z</date><key>n</key><integer>-3</integer>"
        "<key>on</key><true/><key>list</key><array/><key>empty</key><dict/></dict>"));
    // Dates count seconds from the start of 2001, so 2001-01-02 reads as 86 400.
    const plist::Dictionary expected{
        {"Type", "linked"}, {"Configuration", plist::Data{{'s', 'k', 'y'}}}, {"LastSet", plist::Date{86'400}},
        {"n", std::int64_t{-3}}, {"on", true}, {"list", plist::Array{}}, {"empty", plist::Dictionary{}},
    };
    EXPECT_EQ(value, plist::Value(expected));
    // parseDictionary gives nullopt for a top value that is not a dictionary rather than throwing.
    EXPECT_EQ(plist::parseDictionary(xml("<array/>")), std::nullopt);
}

TEST(PropertyList, RefusesWhatItCannotReadSafely) {
    EXPECT_THROW(plist::parse(""), plist::ParseError);
    EXPECT_THROW(plist::parse("not a property list"), plist::ParseError);
    EXPECT_THROW(plist::parse("bplist00 truncated"), plist::ParseError);
    // parseDictionary turns a parse failure into nullopt where parse throws.
    EXPECT_EQ(plist::parseDictionary("garbage"), std::nullopt);

    // Deep nesting is refused before the parser recurses, in both forms and far beyond
    // what would exhaust the stack; hidden closing tags do not lower the count.
    EXPECT_NO_THROW(plist::parse(nested(64)));
    // The limit is 64 levels: 64 parses, 65 does not.
    EXPECT_THROW(plist::parse(nested(65)), plist::ParseError);
    EXPECT_THROW(plist::parse(nested(1'000'000)), plist::ParseError);
    std::string hidden;
    // Each round opens two real arrays and hides its closing tags in a comment and in CDATA, so 40
    // rounds reach 80 real levels; a count fooled by the hidden tags would stay under the limit.
    for (int i = 0; i < 40; ++i) hidden += "<array><!-- </array></array> --><array><![CDATA[</array>]]>";
    EXPECT_THROW(plist::parse(xml(hidden)), plist::ParseError);
    EXPECT_NO_THROW(plist::parse(plist::writeBinary(nestedValue(64))));
    // The reader takes a hand-built 64-level binary list and gives exactly nestedValue(64).
    EXPECT_EQ(plist::parse(nestedBinary(64)), nestedValue(64));
    EXPECT_THROW(plist::parse(nestedBinary(70)), plist::ParseError);
    EXPECT_THROW(plist::parse(nestedBinary(200'000)), plist::ParseError);
    // The writer refuses 70 levels with WriteError, matching the reader's limit.
    EXPECT_THROW(plist::writeBinary(nestedValue(70)), plist::WriteError);

    // A binary list whose dictionary key holds NUL.
    std::string bytes = plist::writeBinary(plist::Dictionary{{"aXb", "value"}});
    // Overwrites the middle byte of the key in place, so the length and offsets stay valid and
    // only the NUL is wrong.
    bytes[bytes.find("aXb") + 1] = '\0';
    EXPECT_THROW(plist::parse(bytes), plist::ParseError);
    // The three-byte std::string keeps the embedded NUL, which the writer refuses too.
    EXPECT_THROW(plist::writeBinary(plist::Dictionary{{std::string("a\0b", 3), 1}}), plist::WriteError);
}

TEST(PropertyList, TextsThatAreNotUtf8AreRefusedBothWays) {
    // libplist keeps the bytes of a binary 8-bit string as they stand and would write
    // them as a list that cannot be read back.
    std::string key = plist::writeBinary(plist::Dictionary{{"LastUse", "x"}});
    // A byte that cannot start a UTF-8 sequence replaces the key's first byte.
    key[key.find("LastUse")] = '\xB1';
    std::string text = plist::writeBinary(plist::Array{"abc"});
    // 0xFF never occurs in UTF-8.
    text[text.find("abc") + 1] = '\xFF';
    for (const std::string& bytes : {key, text, xml("<string>caf\xE9</string>")}) {
        EXPECT_THROW(plist::parse(bytes), plist::ParseError);
    }

    // Each breaks a UTF-8 rule: a lone continuation byte, a lead byte without its continuation, an
    // overlong encoding, an encoded surrogate, a code point above U+10FFFF and a cut-off sequence.
    for (const char* bad : {"\xB1", "caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        SCOPED_TRACE(bad);
        // The writer refuses the text both as a value and as a dictionary key.
        EXPECT_THROW(plist::writeBinary(plist::Value(bad)), plist::WriteError);
        EXPECT_THROW(plist::writeBinary(plist::Dictionary{{bad, 1}}), plist::WriteError);
    }
}

TEST(PropertyList, LookupsByKind) {
    const plist::Dictionary document{{"text", "x"}, {"records", plist::Dictionary{{"a", plist::Dictionary{}}}},
                                     {"mixed", plist::Dictionary{{"a", plist::Dictionary{}}, {"b", 1}}}};
    // find gives a pointer only when the key exists and holds the asked kind; otherwise it gives
    // null.
    const std::string* text = plist::find<std::string>(document, "text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "x");
    EXPECT_EQ(plist::find<plist::Dictionary>(document, "text"), nullptr);
    EXPECT_EQ(plist::find<std::string>(document, "missing"), nullptr);
    // Succeeds only when every value in the inner dictionary is itself a dictionary; the single
    // integer in mixed makes it null.
    EXPECT_NE(plist::findDictionaryOfDictionaries(document, "records"), nullptr);
    EXPECT_EQ(plist::findDictionaryOfDictionaries(document, "mixed"), nullptr);
}
