/*
 * Checks that Url parses text into components, refuses text outside the grammar, appends path
 * components with percent-encoding and round-trips through JSON as its text.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "WallpaperCore/Support/Url.hpp"

using namespace vividra;

namespace {

TEST(Url, Components) {
    const auto url = Url::parse("https://user:pw@media.example.com:8443/a/b?x=1&y=2#part");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->authority(), "user:pw@media.example.com:8443");
    EXPECT_EQ(url->userInfo(), "user:pw");
    EXPECT_EQ(url->host(), "media.example.com");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "part");
    EXPECT_EQ(url->string(), "https://user:pw@media.example.com:8443/a/b?x=1&y=2#part");

    const auto bare = Url::parse("https://media.example.com");
    ASSERT_TRUE(bare.has_value());
    // A URL with nothing after the host has empty path text, while the other absent components
    // test as false.
    EXPECT_EQ(bare->path(), "");
    EXPECT_FALSE(bare->userInfo() || bare->port() || bare->query() || bare->fragment());

    const auto literal = Url::parse("https://[2001:db8::1]:443/");
    ASSERT_TRUE(literal.has_value());
    // An IPv6 literal keeps its brackets in host, and the port is split off after the closing
    // bracket.
    EXPECT_EQ(literal->host(), "[2001:db8::1]");
    EXPECT_EQ(literal->port(), "443");

    const auto noAuthority = Url::parse("https:media.example.com");
    ASSERT_TRUE(noAuthority.has_value());
    // Without "//" there is no authority, and everything after the scheme's colon is the path.
    EXPECT_FALSE(noAuthority->authority().has_value());
    EXPECT_EQ(noAuthority->host(), "");
    EXPECT_EQ(noAuthority->path(), "media.example.com");

    const auto relative = Url::parse("assets/x.mp4");
    ASSERT_TRUE(relative.has_value());
    // Text with no scheme still parses, as a relative reference.
    EXPECT_FALSE(relative->scheme().has_value());
}

TEST(Url, RefusesTextOutsideTheGrammar) {
    // Refused: a space in the host or path, a non-digit port, an unclosed bracket or text after
    // one, a short or non-hex percent escape, raw non-ASCII bytes, a scheme starting with a digit,
    // a quote or caret, and a second '#'.
    for (const char* text : {"https://media example.com/", "https://media.example.com/a b", "https://host:80a/",
                             "https://[::1/", "https://[::1]x/", "https://host/%2", "https://host/%zz",
                             "https://host/\xC3\xA9", "1http://host/", "https://host/a\"b", "https://ho^st/",
                             "https://host/#a#b"}) {
        EXPECT_FALSE(Url::parse(text).has_value()) << text;
    }
}

TEST(Url, AppendingPathComponents) {
    // appendingPath joins with exactly one slash whatever the base and the piece end or start
    // with, inserts before any query and fragment, and percent-encodes '%' and non-ASCII bytes, so
    // a%b becomes a%25b.
    const auto appended = [](const char* base, const char* path) { return Url::parse(base)->appendingPath(path).string(); };
    EXPECT_EQ(appended("https://h/", "assets/a.mp4"), "https://h/assets/a.mp4");
    EXPECT_EQ(appended("https://h", "assets/a.mp4"), "https://h/assets/a.mp4");
    EXPECT_EQ(appended("https://h/base/", "/assets/a.mp4"), "https://h/base/assets/a.mp4");
    EXPECT_EQ(appended("https://h/base?q=1#f", "a.mp4"), "https://h/base/a.mp4?q=1#f");
    EXPECT_EQ(appended("https://h/", "a%b\xC3\xA9"), "https://h/a%25b%C3%A9");
    const Url result = Url::parse("https://h:1/")->appendingPath("x");
    EXPECT_EQ(result.path(), "/x");
    EXPECT_EQ(result.port(), "1");
    // The port survives the append, and the result re-parses to the same path.
    EXPECT_EQ(Url::parse(result.string())->path(), "/x");
}

TEST(Url, JsonFormIsTheText) {
    EXPECT_EQ(Url::fromJson(Json("https://h/")).toJson(), Json("https://h/"));
    // fromJson accepts only a JSON string that parses as an absolute URL. A relative path, text
    // outside the grammar or a number throws DecodeError.
    EXPECT_THROW(Url::fromJson(Json("h/relative")), DecodeError);
    EXPECT_THROW(Url::fromJson(Json("https://a b/")), DecodeError);
    EXPECT_THROW(Url::fromJson(Json(3)), DecodeError);
    // An empty path and "/" make two URLs unequal.
    EXPECT_NE(*Url::parse("https://h"), *Url::parse("https://h/"));
}

}  // namespace
