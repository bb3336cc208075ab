/*
 * Checks NativeDesktopAdvisory::isWellFormed against its limits, and checks its JSON form. A
 * blocked version is one to four dot-separated parts of digits, at most 32 characters. There may
 * be up to 50 blocked versions and 50 store keys, each key 1 to 64 characters, and a message of up
 * to 400 characters counted as characters, not bytes. fromJson reads null optionals as absent,
 * ignores unknown keys, and throws DecodeError on a missing or mistyped required field.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WallpaperCore/Catalog/NativeDesktopAdvisory.hpp"

using namespace vividra;

namespace {

// Sets only blocked versions, so the version rules are checked without the other fields.
NativeDesktopAdvisory blocking(std::vector<std::string> versions) {
    return NativeDesktopAdvisory{.blockedVersions = std::move(versions), .permittedStoreKeys = {}, .message = {}};
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(NativeDesktopAdvisory, BlockedVersionsAreDottedNumbers) {
    const std::string wellFormed[] = {"26", "26.0", "26.0.1", "1.2.3.4", "007", repeated("1", 32),
                                      "\xD9\xA2\xD9\xA6.1"};
    for (const std::string& version : wellFormed) EXPECT_TRUE(blocking({version}).isWellFormed()) << version;

    // Refused: empty, five parts, an empty part at either end or in the middle, letters, a sign, a
    // trailing space, a suffix, 33 digits and a trailing non-ASCII character.
    const std::string broken[] = {"", "1.2.3.4.5", "26.", ".26", "26..1", "26.a", "v26", "26 ", "-1", "+1",
                                  "26.0-beta", repeated("1", 33), "26\xC3\xA9"};
    for (const std::string& version : broken) EXPECT_FALSE(blocking({version}).isWellFormed()) << version;
}

TEST(NativeDesktopAdvisory, Limits) {
    EXPECT_TRUE(blocking({}).isWellFormed());
    // Exactly 50 entries pass and 51 fail; an empty list is also well formed.
    EXPECT_TRUE(blocking(std::vector<std::string>(50, "26")).isWellFormed());
    EXPECT_FALSE(blocking(std::vector<std::string>(51, "26")).isWellFormed());

    NativeDesktopAdvisory advisory = blocking({"26.1"});
    advisory.permittedStoreKeys = std::vector<std::string>(50, "Key");
    advisory.message = repeated("\xC3\xA9", 400);  // 400 characters, 800 bytes
    EXPECT_TRUE(advisory.isWellFormed());
    advisory.message = repeated("m", 401);
    EXPECT_FALSE(advisory.isWellFormed());
    // An empty message is allowed, whereas an empty store key is refused below.
    advisory.message = "";
    EXPECT_TRUE(advisory.isWellFormed());

    advisory.permittedStoreKeys = std::vector<std::string>(51, "Key");
    EXPECT_FALSE(advisory.isWellFormed());
    // A key's content is free text; only its length (1 to 64) and the count (at most 50) are
    // limited.
    advisory.permittedStoreKeys = std::vector<std::string>{repeated("k", 64), "Any text: even with spaces."};
    EXPECT_TRUE(advisory.isWellFormed());
    advisory.permittedStoreKeys = std::vector<std::string>{repeated("k", 65)};
    EXPECT_FALSE(advisory.isWellFormed());
    advisory.permittedStoreKeys = std::vector<std::string>{""};
    EXPECT_FALSE(advisory.isWellFormed());
}

TEST(NativeDesktopAdvisory, JsonForm) {
    const NativeDesktopAdvisory read = NativeDesktopAdvisory::fromJson(
        json::parse(R"({"blockedVersions": ["26.0"], "permittedStoreKeys": null, "other": 1})"));
    EXPECT_EQ(read, blocking({"26.0"}));
    EXPECT_EQ(read.toJson(), json::parse(R"({"blockedVersions": ["26.0"]})"));

    NativeDesktopAdvisory full = blocking({"26.0"});
    full.permittedStoreKeys = std::vector<std::string>{"Linked"};
    full.message = "Blocked for now.";
    EXPECT_EQ(NativeDesktopAdvisory::fromJson(full.toJson()), full);

    // blockedVersions is required and must be a list of strings, and message, when present, must
    // be text.
    for (const char* text : {R"({})", R"({"blockedVersions": null})", R"({"blockedVersions": [26]})",
                             R"({"blockedVersions": [], "message": 3})"}) {
        EXPECT_THROW(NativeDesktopAdvisory::fromJson(json::parse(text)), DecodeError) << text;
    }
}

}  // namespace
