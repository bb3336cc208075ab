/*
 * Checks the small text helpers by example: Base64 encoding with strict decoding, random and
 * canonical UUID strings, and UTF-8 text measured in user-perceived characters, covering
 * validation, counting, limits, the numeric test, NFC composition, boundaries, lower-casing and
 * prefixes. Each test calls the helpers directly with literal input and compares the results
 * against literal expectations. The tests share no state, and only uuid::random draws fresh values
 * on each run.
 */
#include <set>

#include <gtest/gtest.h>

#include "WallpaperCore/Support/Base64.hpp"
#include "WallpaperCore/Support/Text.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;

namespace {

TEST(Base64, RoundTripsEveryTailLength) {
    // The samples run from 0 to 6 bytes, so each remainder of the length modulo 3 appears, plus
    // three non-text bytes including a NUL to show binary data passes through. encoded[i] is the
    // text expected for samples[i], so the two arrays must keep the same length and order.
    const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xFF\x10", 3)};
    const char* encoded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "AP8Q"};
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_EQ(base64::encode(samples[i]), encoded[i]);
        EXPECT_EQ(base64::decode(encoded[i]), samples[i]);
    }
}

TEST(Base64, DecodingIsStrict) {
    // Every text here must be refused rather than repaired: missing or extra padding, a newline or
    // spaces, padding before the end, non-zero unused bits in the last character ("Zh==", "Zm9="),
    // the URL-safe characters '-' and '_', and more text after padding.
    for (const char* text : {"Zg", "Zg=", "Zg===", "Zm9v\n", " Zm9v", "Zm9v YmFy", "Zm=v", "Zh==", "Zm9=",
                             "Zm-v", "Zm_v", "=Zm9", "Zg==Zg=="}) {
        EXPECT_EQ(base64::decode(text), std::nullopt) << text;
    }
}

// Each of the 100 draws must be 36 characters long, with the version digit '4' at index 14 and one
// of 8, 9, A or B at index 19. canonical must return it unchanged, which shows it is already upper
// case. The set size of 100 proves that no draw repeated.
TEST(Uuid, RandomIsUpperCaseVersion4AndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = uuid::random();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
        EXPECT_EQ(uuid::canonical(id), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// canonical upper-cases a valid lower-case id. The rejected texts cover empty text, no hyphens,
// one digit short, one digit over, a wrong separator, a non-hex letter, and braces in place of the
// first and last digits.
TEST(Uuid, CanonicalFormAndRejections) {
    EXPECT_EQ(uuid::canonical("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c"), "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C");
    for (const char* text : {"", "1B4E28BA2FA14D3BA3F5EF19B5A7633C", "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633",
                             "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633CC", "1B4E28BA_2FA1-4D3B-A3F5-EF19B5A7633C",
                             "GB4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "{B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633}"}) {
        EXPECT_FALSE(uuid::isValid(text)) << text;
    }
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(text::isValidUtf8("plain"));
    EXPECT_TRUE(text::isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    // Each input is a byte sequence that UTF-8 does not allow. The last one shows that a stray
    // byte after valid ASCII is caught too.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"}) {
        EXPECT_FALSE(text::isValidUtf8(bad)) << bad;
    }
}

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(text::characterCount(""), 0u);
    EXPECT_EQ(text::characterCount("abc"), 3u);
    // CR LF counts as a single character here, so the four code points of "a\r\nb" count as 3.
    EXPECT_EQ(text::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(text::characterCount("caf\xC3\xA9"), 4u);         // precomposed é
    EXPECT_EQ(text::characterCount("cafe\xCC\x81"), 4u);        // e + combining acute
    EXPECT_EQ(text::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u);  // flag: two regional indicators
    EXPECT_EQ(text::characterCount("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u);  // ZWJ sequence
}

TEST(Text, CharacterLimitsAndNumericCharacters) {
    EXPECT_TRUE(text::hasAtMostCharacters("", 0));
    EXPECT_TRUE(text::hasAtMostCharacters("abc", 3));
    EXPECT_FALSE(text::hasAtMostCharacters("abcd", 3));
    // The limit is measured in characters, not bytes, so this text fits a limit of 2 and fails a
    // limit of 1.
    EXPECT_TRUE(text::hasAtMostCharacters("e\xCC\x81" "e\xCC\x81", 2));  // 6 bytes, 2 characters
    EXPECT_FALSE(text::hasAtMostCharacters("e\xCC\x81" "e\xCC\x81", 1));

    // Empty text counts as numeric. The accepted rows show that digits beyond ASCII and a fraction
    // character also pass.
    EXPECT_TRUE(text::isNumeric(""));
    EXPECT_TRUE(text::isNumeric("0123456789"));
    EXPECT_TRUE(text::isNumeric("\xD9\xA2\xD9\xA6"));  // Arabic-Indic two, six
    EXPECT_TRUE(text::isNumeric("1\xC2\xBD"));           // 1 and one half
    // A letter, a leading space, a decimal point, a sign, a non-digit character or an invalid byte
    // each make the text non-numeric.
    for (const char* other : {"1a", " 1", "1.", "-1", "\xEF\xBC\xA1", "1\xFF"}) {
        EXPECT_FALSE(text::isNumeric(other)) << other;
    }
}

TEST(Text, CompositionAndCharacterBoundaries) {
    // nfc composes a base letter and its mark into one precomposed character, and leaves plain
    // text with CR LF byte for byte as it was.
    EXPECT_EQ(text::nfc("cafe\xCC\x81"), "caf\xC3\xA9");
    EXPECT_EQ(text::nfc("plain\r\n"), "plain\r\n");
    EXPECT_EQ(text::nfc("\xE2\x84\xAB"), "\xC3\x85");  // Angstrom sign to A with ring

    const std::string word = "cafe\xCC\x81s";  // e + combining acute is one character
    // Offsets are byte positions. Offset 4 lies between 'e' and its mark, 5 lies inside the mark's
    // two bytes, and 6 follows the whole cluster. The end of the text is a boundary, one past the
    // end is not, and neither is the middle of CR LF (offset 2).
    EXPECT_TRUE(text::isCharacterBoundary(word, 0));
    EXPECT_TRUE(text::isCharacterBoundary(word, 3));
    EXPECT_FALSE(text::isCharacterBoundary(word, 4));
    EXPECT_FALSE(text::isCharacterBoundary(word, 5));  // inside the mark's bytes
    EXPECT_TRUE(text::isCharacterBoundary(word, 6));
    EXPECT_TRUE(text::isCharacterBoundary(word, word.size()));
    EXPECT_FALSE(text::isCharacterBoundary(word, word.size() + 1));
    EXPECT_FALSE(text::isCharacterBoundary("a\r\nb", 2));
    EXPECT_TRUE(text::isCharacterBoundary("a\r\nb", 3));
}

TEST(Text, LowerCaseAndCharacterPrefixes) {
    // Lower-casing covers non-ASCII letters as well as ASCII.
    EXPECT_EQ(text::lowercased("ABC/Users/x"), "abc/users/x");
    EXPECT_EQ(text::lowercased("\xC3\x89" "CLAIR \xCE\xA3"), "\xC3\xA9" "clair \xCF\x83");  // ÉCLAIR Σ
    EXPECT_EQ(text::lowercased("I\xCC\x87"), "i\xCC\x87");  // the same in every locale

    // The count is in characters, and the rows show a prefix keeps CR LF, a base with its mark and
    // a flag whole. Asking for more characters than the text has returns it all, and 0 gives empty
    // text.
    EXPECT_EQ(text::prefixCharacters("2024-05-01 10:00", 10), "2024-05-01");
    EXPECT_EQ(text::prefixCharacters("short", 10), "short");
    EXPECT_EQ(text::prefixCharacters("a\r\nbc", 2), "a\r\n");
    EXPECT_EQ(text::prefixCharacters("cafe\xCC\x81s", 4), "cafe\xCC\x81");
    EXPECT_EQ(text::prefixCharacters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAx", 1), "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    EXPECT_EQ(text::prefixCharacters("abc", 0), "");
}

}  // namespace
