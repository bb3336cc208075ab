#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Records/BrowseDocuments.hpp"
#include "WallpaperCore/Search/CatalogIndex.hpp"
#include "WallpaperCore/Search/CatalogSearch.hpp"

using namespace vividra;

namespace {

std::vector<Wallpaper> fixtureCatalog() {
    return browse_documents::readCatalog(test::readFixture("Search/catalog.json"));
}

std::vector<std::string> ids(const std::vector<Wallpaper>& wallpapers) {
    std::vector<std::string> result;
    for (const Wallpaper& wallpaper : wallpapers) result.push_back(wallpaper.id());
    return result;
}

Wallpaper indexWallpaper(std::int64_t key, std::string title, std::int64_t downloads = 0, std::vector<std::string> tags = {}) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = std::move(title);
    wallpaper.downloads = downloads;
    wallpaper.tags = std::move(tags);
    return wallpaper;
}

TEST(CatalogIndex, GivesExactlyTheRankingOfThePlainSearch) {
    const std::vector<Wallpaper> catalog = fixtureCatalog();
    const CatalogIndex index(catalog);
    const char* queries[] = {
        "Nature", "the", "Blue  OCEAN", "café", "CAFE", "cafe\u0301 lights", "ocean blue", "blue blue", "wave",
        "Wave 2", "wild the", "of the", "with a", "crème", "angstrom", "-13", "sea water", "o", "\u00A0",
        "Misty Forest", "night", "my imports", "collection", "zzz",
    };
    for (const char* query : queries) {
        EXPECT_EQ(index.search(query), ids(CatalogSearch::results(query, catalog))) << query;
    }
}

// The index looks tokens up by the words that contain them; whatever the query (a part
// of a word, a phrase of stop words across words, a repeated token, accents, text that
// holds U+0000), it must find exactly what the plain search finds, in the same order.
TEST(CatalogIndex, MatchesThePlainSearchOnGeneratedCataloguesAndQueries) {
    std::mt19937 random(7);
    const std::vector<std::string> vocabulary{
        "misty", "forest", "ocean", "Blue", "blue", "the", "of", "a", "and", "Café", "cafe\u0301", "CRÈME", "brûlée",
        "wave", "waves", "2", "10", "night-sky", "sea", "seashore", "in", "wallpaper", "x", "ÅNGSTRÖM", "dune",
        std::string("nul\0byte", 8)};
    const auto pick = [&] { return vocabulary[random() % vocabulary.size()]; };
    const auto phrase = [&](std::size_t words) {
        std::string text;
        for (std::size_t i = 0; i < words; ++i) text += (i ? " " : "") + pick();
        return text;
    };
    std::vector<Wallpaper> catalog;
    for (int i = 0; i < 300; ++i) {
        Wallpaper wallpaper = indexWallpaper(i % 250, phrase(1 + random() % 4), static_cast<std::int64_t>(random() % 5),
                                   {phrase(1), phrase(2)});
        wallpaper.slug = pick() + "-" + pick();
        wallpaper.categoryId = static_cast<std::int64_t>(random() % 25);
        catalog.push_back(std::move(wallpaper));
    }
    const CatalogIndex index(catalog);

    std::vector<std::string> queries{"the a", "of the", "a", "e", "ea", "wave ", "ocean ocean", "sea shore",
                                     "ngstr", "cafe", "creme brulee", "t-s", "night sky", "\u00A0", "zzz"};
    for (int i = 0; i < 400; ++i) {
        std::string query = phrase(1 + random() % 4);
        // Now and then only a part of it: the middle of a word, or across two.
        if (random() % 3 == 0 && query.size() > 2) {
            const std::size_t start = random() % (query.size() - 1);
            query = query.substr(start, 1 + random() % (query.size() - start));
        }
        queries.push_back(query);
    }
    for (const std::string& query : queries) {
        ASSERT_EQ(index.search(query), ids(CatalogSearch::results(query, catalog))) << "query \"" << query << "\"";
    }
}

TEST(CatalogIndex, FixtureRankings) {
    const CatalogIndex index(fixtureCatalog());
    // Exact title (1220) first; then the category match of "Nature" (150) by downloads and key.
    EXPECT_EQ(index.search("Nature"), (std::vector<std::string>{"6", "-13", "1", "7"}));
    // A stop word alone is searched as itself: "the" inside words and fields.
    EXPECT_EQ(index.search("the"), (std::vector<std::string>{"-13", "7", "10"}));
    // Both spellings of the accent and the capitals find the same three cafés.
    const std::vector<std::string> cafes{"4", "5", "11"};
    EXPECT_EQ(index.search("café"), cafes);
    EXPECT_EQ(index.search("CAFE"), cafes);
    // The same key given twice is found twice.
    EXPECT_EQ(index.search("Blue  OCEAN"), (std::vector<std::string>{"2", "3", "3", "10"}));
}

TEST(CatalogIndex, EntriesHoldNormalisedFields) {
    const CatalogIndex empty(std::vector<Wallpaper>{});
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_TRUE(empty.search("anything").empty());

    Wallpaper wallpaper = indexWallpaper(-42, "  Crème\tBRÛLÉE ", 7, {"Sweet", "dessert  time"});
    wallpaper.categoryId = 22;
    wallpaper.slug = "creme-brulee";
    const CatalogIndex index(std::vector<Wallpaper>{wallpaper, wallpaper});
    ASSERT_EQ(index.count(), 2u);
    const CatalogIndex::Entry& entry = index.entries().front();
    EXPECT_EQ(entry.id, "-42");
    EXPECT_EQ(entry.title, "creme brulee");
    EXPECT_EQ(entry.category, "art & design");
    EXPECT_EQ(entry.haystack, std::string("creme brulee") + '\0' + "art & design" + '\0' + "creme brulee" + '\0' +
                                  "sweet dessert time");
    EXPECT_EQ(entry.downloads, 7);
    EXPECT_EQ(entry.key, -42);
    EXPECT_EQ(index.entries().back(), entry);
    EXPECT_TRUE(index.search(" \t ").empty());
}

TEST(CatalogIndex, TiesAndPartialMatches) {
    // Every token in the title ranks above some tokens in the tags, whatever the order.
    const std::vector<Wallpaper> wallpapers{
        indexWallpaper(5, "Garden", 900, {"autumn"}),
        indexWallpaper(4, "Autumn Leaves Falling", 0),
        indexWallpaper(3, "Maple", 10, {"autumn"}),
        indexWallpaper(2, "Oak", 10, {"autumn"}),
    };
    EXPECT_EQ(CatalogIndex(wallpapers).search("autumn leaves"), (std::vector<std::string>{"4", "5", "2", "3"}));
}

}  // namespace
