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

Wallpaper make(std::int64_t key, std::string title, std::int64_t downloads = 0, std::vector<std::string> tags = {}) {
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

    Wallpaper wallpaper = make(-42, "  Crème\tBRÛLÉE ", 7, {"Sweet", "dessert  time"});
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
        make(5, "Garden", 900, {"autumn"}),
        make(4, "Autumn Leaves Falling", 0),
        make(3, "Maple", 10, {"autumn"}),
        make(2, "Oak", 10, {"autumn"}),
    };
    EXPECT_EQ(CatalogIndex(wallpapers).search("autumn leaves"), (std::vector<std::string>{"4", "5", "2", "3"}));
}

}  // namespace
