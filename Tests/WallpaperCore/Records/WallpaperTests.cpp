/*
 * Checks how Wallpaper records are decoded from JSON, encoded back, compared and hashed, and how
 * their derived texts are built: category names and symbols, size, duration and resolution. It
 * also checks the browse_documents readers, which build home, category and catalog responses from
 * fixture files. withSize and withDuration start from a default Wallpaper and set a single field,
 * so the tables of derived texts vary only that field.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Records/BrowseDocuments.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

using namespace vividra;

namespace {

Wallpaper withSize(std::int64_t bytes) {
    Wallpaper wallpaper;
    wallpaper.fileSize = bytes;
    return wallpaper;
}

Wallpaper withDuration(double seconds) {
    Wallpaper wallpaper;
    wallpaper.durationSeconds = seconds;
    return wallpaper;
}

TEST(Wallpaper, OnlyKeyAndTitleAreRequired) {
    // Only key and title are given, so each other field shows its default; categoryId 100 is the
    // default, which is why category() reads "My Imports".
    const Wallpaper w = Wallpaper::fromJson(json::parse(R"({"key": 12, "title": "Dunes"})"));
    EXPECT_EQ(w.key, 12);
    EXPECT_EQ(w.title, "Dunes");
    EXPECT_EQ(w.categoryId, 100);
    EXPECT_EQ(w.resolutionWidth, 0);
    EXPECT_EQ(w.fileSize, 0);
    EXPECT_EQ(w.durationSeconds, 0.0);
    EXPECT_EQ(w.createdAt, "");
    EXPECT_FALSE(w.isMonochrome);
    EXPECT_FALSE(w.forLockscreen);
    EXPECT_FALSE(w.localFilename.has_value());
    EXPECT_TRUE(w.tags.empty());
    EXPECT_EQ(w.category(), "My Imports");
    EXPECT_FALSE(w.isVideo());
    EXPECT_FALSE(w.isImported());
    // id() is the key written as decimal text.
    EXPECT_EQ(w.id(), "12");
}

TEST(Wallpaper, DecodingFailures) {
    // Each entry must throw DecodeError: a missing key, a null title, a key that is text or
    // fractional, wrongly typed optional fields, a fileSize too large for a signed 64-bit integer,
    // and a document that is an array rather than an object.
    const char* failing[] = {
        R"({"title": "No key"})",
        R"({"key": 1, "title": null})",
        R"({"key": "1", "title": "Key as text"})",
        R"({"key": 1.5, "title": "Fractional key"})",
        R"({"key": 1, "title": "x", "categoryId": "7"})",
        R"({"key": 1, "title": "x", "isMonochrome": 1})",
        R"({"key": 1, "title": "x", "tags": ["a", 2]})",
        R"({"key": 1, "title": "x", "fileSize": 18446744073709551615})",
        R"({"key": 1, "title": "x", "durationSeconds": "12"})",
        R"([1, 2])",
    };
    for (const char* text : failing) {
        // Streaming the text into the failure message names the input that did not throw.
        EXPECT_THROW(Wallpaper::fromJson(json::parse(text)), DecodeError) << text;
    }
    // null counts as missing; unknown keys are ignored.
    const Wallpaper w = Wallpaper::fromJson(json::parse(R"({"key": -3, "title": "x", "categoryId": null, "extra": [1]})"));
    // The null categoryId falls back to the default 100, the same as an absent one.
    EXPECT_EQ(w.categoryId, 100);
    EXPECT_EQ(w.id(), "-3");
}

TEST(Wallpaper, EncodingLeavesOutAbsentOptionalsAndRoundTrips) {
    // Built through the positional constructor, with the four trailing optionals left empty.
    Wallpaper w(9, "Aurora", 2, 3840, 2160, 73400320, 42.25, "2024-01-02", 5, 6, true, false, "Ola", "aurora",
                std::nullopt, std::nullopt);
    const Json encoded = w.toJson();
    // Leaving out the four absent optionals leaves 15 keys.
    EXPECT_EQ(encoded.size(), 15u);
    for (const char* key : {"localFilename", "localPoster", "source", "sourceIdentifier"}) {
        EXPECT_FALSE(encoded.contains(key)) << key;
    }
    // Unlike the optionals, tags is always written, as an empty array when there are none.
    EXPECT_EQ(encoded["tags"], Json::array());
    EXPECT_EQ(Wallpaper::fromJson(json::parse(json::writeCompact(encoded))), w);

    w.localFilename = "mine.mov";
    w.source = "camera";
    w.tags = {"b", "a"};
    // With optionals set and two tags, writing pretty text and reading it back still gives an
    // equal record.
    EXPECT_EQ(Wallpaper::fromJson(json::parse(json::writePretty(w.toJson()))), w);

    w.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    // NaN has no JSON form, so encoding throws EncodeError instead of writing the record.
    EXPECT_THROW(w.toJson(), EncodeError);
}

TEST(Wallpaper, EqualityCoversEveryFieldWhileIdFollowsTheKey) {
    Wallpaper a(5, "One", 1, 0, 0, 0, 0, "", 0, 0, false, false, "", "", std::nullopt, std::nullopt);
    Wallpaper b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Wallpaper>{}(a), std::hash<Wallpaper>{}(b));
    b.title = "Two";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    b = a;
    b.tags = {"x"};
    EXPECT_NE(a, b);
    // Three values with a repeated, so equality and hash together keep 2 elements.
    std::unordered_set<Wallpaper> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

// Ids 8, 10 and 13, and the unlisted -1, all read "Collection", so several ids share that name.
TEST(Wallpaper, CategoryNamesAndSymbols) {
    const std::pair<std::int64_t, const char*> names[] = {
        {1, "Nature"}, {7, "Video Games"}, {8, "Collection"}, {10, "Collection"}, {13, "Collection"},
        {19, "Movies & TV"}, {22, "Art & Design"}, {100, "My Imports"}, {-1, "Collection"}};
    for (const auto& [number, name] : names) {
        Wallpaper w;
        w.categoryId = number;
        EXPECT_EQ(w.category(), name) << number;
    }
    EXPECT_EQ(Wallpaper::categoryNames().size(), 18u);
    // The symbol depends on the id alone; the name "x" plays no part.
    EXPECT_EQ((WallpaperCategory{1, "x", 0}.symbol()), "leaf.fill");
    EXPECT_EQ((WallpaperCategory{15, "x", 0}.symbol()), "cat.fill");
    EXPECT_EQ((WallpaperCategory{6, "x", 0}.symbol()), "photo");
}

TEST(Wallpaper, DerivedTexts) {
    // Sizes are whole kilobytes, cut down and never below 1KB, so 0, -5, 1023 and 2047 all give
    // "1KB" and 2048 gives "2KB". From 1048576 bytes they are whole megabytes, with no larger
    // unit: 5368709120 gives "5120MB".
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "1KB"},          {-5, "1KB"},        {1023, "1KB"},     {2047, "1KB"},
        {2048, "2KB"},       {1048575, "1023KB"}, {1048576, "1MB"}, {2097151, "1MB"},
        {5368709120, "5120MB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(withSize(bytes).sizeText(), text) << bytes;

    // Durations are minutes:seconds, cut down, with minutes never rolled into hours (3725 gives
    // "62:05"); infinity and NaN both give "0:00".
    const std::pair<double, const char*> durations[] = {
        {0, "0:00"}, {59.99, "0:59"}, {60, "1:00"}, {75.9, "1:15"}, {3725, "62:05"},
        {std::numeric_limits<double>::infinity(), "0:00"}, {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& [seconds, text] : durations) EXPECT_EQ(withDuration(seconds).durationText(), text) << seconds;

    Wallpaper w;
    w.resolutionWidth = 3840;
    w.resolutionHeight = 2160;
    EXPECT_EQ(w.resolution(), "3840\u00D72160");
    EXPECT_EQ(Wallpaper().resolution(), "0\u00D70");
    // isVideo holds only for a positive duration: -3 is not a video, 0.5 is.
    EXPECT_FALSE(withDuration(-3).isVideo());
    EXPECT_TRUE(withDuration(0.5).isVideo());
}

TEST(BrowseDocuments, HomeDocumentWithSnakeCaseKeys) {
    // The home fixture uses snake_case keys, which readHome converts before decoding.
    const HomeResponse home = browse_documents::readHome(test::readFixture("Browse/home.json"));
    ASSERT_EQ(home.heroCarousel.data.size(), 2u);
    const Wallpaper& first = home.heroCarousel.data[0];
    EXPECT_EQ(first.categoryId, 7);
    EXPECT_EQ(first.category(), "Video Games");
    EXPECT_EQ(first.resolution(), "3840\u00D72160");
    EXPECT_EQ(first.sizeText(), "50MB");
    EXPECT_EQ(first.durationText(), "0:30");
    EXPECT_TRUE(first.forLockscreen);
    EXPECT_EQ(first.tags, (std::vector<std::string>{"neon", "racing"}));
    EXPECT_EQ(home.heroCarousel.data[1].categoryId, 100);
    EXPECT_EQ(home.heroCarousel.title, "Featured");
    EXPECT_EQ(home.trending.subtitle, std::nullopt);
    EXPECT_EQ(home.editorsPick.title, std::nullopt);
    EXPECT_EQ(home.editorsPick.data.at(0).categoryId, 2);  // camelCase keys still match

    // Written with field names, read back without conversion: the same records.
    EXPECT_EQ(HomeResponse::fromJson(json::parse(json::writePretty(home.toJson()))), home);

    // Read as a user-state wallpaper (no conversion) "category_id" names nothing.
    const Json raw = json::parse(test::readFixture("Browse/home.json"));
    EXPECT_EQ(Wallpaper::fromJson(raw["hero_carousel"]["data"][0]).categoryId, 100);
}

TEST(BrowseDocuments, OneBrokenWallpaperFailsTheWholeDocument) {
    // A wallpaper without a title makes the whole home document fail, not just that entry.
    EXPECT_THROW(browse_documents::readHome(
                     R"({"hero_carousel": {"data": [{"key": 1}]}, "trending": {"data": []}, "editors_pick": {"data": []}})"),
                 DecodeError);
    // A home document missing its editors_pick section fails as well.
    EXPECT_THROW(browse_documents::readHome(R"({"hero_carousel": {"data": []}, "trending": {"data": []}})"),
                 DecodeError);
    // The catalog fails as a whole when any one entry lacks its title.
    EXPECT_THROW(browse_documents::readCatalog(R"([{"key": 1, "title": "ok"}, {"key": 2}])"), DecodeError);
}

TEST(BrowseDocuments, CategoriesAndCatalog) {
    const CategoryResponse categories = browse_documents::readCategories(test::readFixture("Browse/categories.json"));
    ASSERT_EQ(categories.categories.size(), 2u);
    EXPECT_EQ(categories.categories[0], (WallpaperCategory{1, "Nature", 501}));
    EXPECT_EQ(categories.categories[1], (WallpaperCategory{6, "Landscape", 502}));
    EXPECT_EQ(CategoryResponse::fromJson(categories.toJson()), categories);
    // A category entry holding only id and category_name fails to decode.
    EXPECT_THROW(browse_documents::readCategories(R"({"categories": [{"id": 1, "category_name": "x"}]})"), DecodeError);

    const auto catalog = browse_documents::readCatalog(test::readFixture("Browse/catalog.json"));
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog[0].categoryId, 1);
    EXPECT_TRUE(catalog[0].isVideo());
    EXPECT_EQ(catalog[1].localFilename, "imported.mp4");
    EXPECT_EQ(catalog[1].sourceIdentifier, "x-1");
    EXPECT_TRUE(catalog[1].isImported());
    // A catalog must be a JSON array; a single wallpaper object is rejected.
    EXPECT_THROW(browse_documents::readCatalog(R"({"key": 1, "title": "not an array"})"), DecodeError);
}

}  // namespace
