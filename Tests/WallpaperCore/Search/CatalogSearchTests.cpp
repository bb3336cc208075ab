#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WallpaperCore/Search/CatalogSearch.hpp"
#include "Support/WallpaperKeys.hpp"

using namespace vividra;

namespace {

Wallpaper make(std::int64_t key, std::string title, std::int64_t categoryId = 16, std::int64_t downloads = 0,
               std::string slug = "", std::vector<std::string> tags = {}) {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = std::move(title);
    wallpaper.categoryId = categoryId;
    wallpaper.downloads = downloads;
    wallpaper.slug = std::move(slug);
    wallpaper.tags = std::move(tags);
    return wallpaper;
}

TEST(CatalogSearchFold, AsciiLowersOnlyTheLettersAToZ) {
    EXPECT_EQ(CatalogSearch::fold("AZaz09 @[`{-_!\t\n\x01\x7F~"), "azaz09 @[`{-_!\t\n\x01\x7F~");
    EXPECT_EQ(CatalogSearch::fold(""), "");
    EXPECT_EQ(CatalogSearch::fold(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(CatalogSearchFold, OtherTextLosesCaseAndDiacritics) {
    const std::pair<const char*, const char*> cases[] = {
        {"Café", "cafe"},
        {"CAFÉ", "cafe"},
        {"Cafe\u0301", "cafe"},                      // decomposed accent
        {"Crème Brûlée", "creme brulee"},           // every word of a text folds, not only the accented one
        {"ÅNGSTRÖM Ñandú", "angstrom nandu"},
        {"Straße", "strasse"},                      // full case folding
        {"\u0130stanbul", "istanbul"},              // no Turkic rules: the dot above goes with the accents
        {"\u212A", "k"},                            // Kelvin sign
        {"한국 TOKYO 東京", "한국 tokyo 東京"},     // Hangul syllables come back composed
        {"A\u20DD", "a\u20DD"},                     // an enclosing mark is no diacritic
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(CatalogSearch::fold(text), folded) << text;
    }
}

TEST(CatalogSearchNormalized, CollapsesEveryUnicodeWhitespace) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Blue\t\tOCEAN \n", "blue ocean"},
        {"a\u00A0b\u2003c\u3000d\u2028e\u0085f", "a b c d e f"},
        {"\u00A0 \t\r\n", ""},
        {"", ""},
        {"x\x1Fy", "x\x1Fy"},  // unit separator is not White_Space
        {" Café\u2009Terrace ", "cafe terrace"},
    };
    for (const auto& [text, normal] : cases) {
        EXPECT_EQ(CatalogSearch::normalized(text), normal) << text;
    }
}

TEST(CatalogSearchTokens, DropsStopWordsUnlessNothingElseRemains) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"sunset on the beach", {"sunset", "beach"}},
        {"blue blue ocean", {"blue", "blue", "ocean"}},
        {"the", {"the"}},
        {"wallpapers", {"wallpapers"}},
        {"of the", {"of the"}},
        {"", {""}},
        {"the\ttide", {"the\ttide"}},  // only spaces separate tokens
    };
    for (const auto& [query, expected] : cases) {
        EXPECT_EQ(CatalogSearch::tokens(query), expected) << query;
    }
    EXPECT_EQ(CatalogSearch::stopWords().size(), 10u);
}

TEST(CatalogSearchScore, AwardsAddUp) {
    // Exact title also earns the prefix award.
    EXPECT_EQ(CatalogSearch::score("blue ocean", "landscape", "blue ocean", 2, 2), 1000 + 100 + 80 + 40);
    EXPECT_EQ(CatalogSearch::score("blue ocean hour", "landscape", "blue ocean", 2, 2), 100 + 80 + 40);
    EXPECT_EQ(CatalogSearch::score("nature", "nature", "nature", 1, 1), 1000 + 100 + 80 + 20 + 50);
    EXPECT_EQ(CatalogSearch::score("forest", "nature", "nature", 1, 1), 80 + 20 + 50);
    EXPECT_EQ(CatalogSearch::score("sea", "space", "blue sea", 1, 2), 20);
    // The prefix ends inside the first character of the title: no prefix award.
    EXPECT_EQ(CatalogSearch::score("a\u20DD ring", "x", "a", 1, 1), 100);
    EXPECT_EQ(CatalogSearch::score("a ring", "x", "a", 1, 1), 200);
}

TEST(CatalogSearchResults, EmptyQueryFindsNothing) {
    const std::vector<Wallpaper> wallpapers{make(1, "Blue"), make(2, "")};
    EXPECT_TRUE(CatalogSearch::results("", wallpapers).empty());
    EXPECT_TRUE(CatalogSearch::results(" \t\u00A0", wallpapers).empty());
}

TEST(CatalogSearchResults, RanksByScoreThenDownloadsThenKey) {
    const std::vector<Wallpaper> wallpapers{
        make(1, "Ocean Drive", 5, 10),                       // one token in the title
        make(2, "Harbour", 5, 10, "", {"blue ocean"}),       // both tokens in a tag
        make(3, "BLUE  océan", 5, 0),                        // exact title up to case, accents, spacing
        make(4, "Blue Ocean Hour", 5, 0),                    // title prefix
        make(5, "Something", 5, 0),                          // no match: left out
        make(6, "Deep Blue", 5, 99),                         // one token
        make(7, "Deep Blue", 5, 99),
        make(-8, "Blue", 5, 10),
    };
    // 3: 1000+100+80+40, 4: 100+80+40, 2: 80+40, then 20 each by downloads, then key.
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("Blue Ocean", wallpapers)), (std::vector<std::int64_t>{3, 4, 2, 6, 7, -8, 1}));
}

TEST(CatalogSearchResults, SearchesEachFieldOnItsOwn) {
    const std::vector<Wallpaper> wallpapers{
        make(1, "Drift", 16, 0, "neon-city-lights"),   // slug words split at hyphens
        make(2, "Glow", 16, 0, "", {"streetlights"}),  // part of a tag
        make(3, "Night", 1),                           // category name "Nature"
        make(4, "Hyperspace"),                         // "space" inside a word
        make(5, "City Lights", 100),
    };
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("city lights", wallpapers)), (std::vector<std::int64_t>{5, 1, 2}));
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("Nature", wallpapers)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("space", wallpapers)), (std::vector<std::int64_t>{4}));
    // Hyphens are spaces in the slug only; a hyphenated query never matches it.
    EXPECT_TRUE(CatalogSearch::results("neon-city", wallpapers).empty());
    // A stop-word phrase must lie within one field: "with" ends the title, "a" begins
    // the category name "Art & Design".
    EXPECT_TRUE(CatalogSearch::results("with a", std::vector<Wallpaper>{make(9, "Dinner With", 22)}).empty());
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("with a", std::vector<Wallpaper>{make(9, "Tea with a View")})),
              (std::vector<std::int64_t>{9}));
}

TEST(CatalogSearchResults, CategoryNameAwardAndRepeatedTokens) {
    const std::vector<Wallpaper> nature{make(1, "Grove", 14, 0), make(2, "Grove", 1, 100, "", {"fantasy"})};
    // Both match "fantasy" once; the first's category name equals the query (+50),
    // which outweighs the second's downloads.
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("fantasy", nature)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("Fantasy", std::vector<Wallpaper>{nature[1], nature[0]})),
              (std::vector<std::int64_t>{1, 2}));

    // "blue" counts twice: 2 of 3 tokens (40) beats "ocean" alone (20) despite downloads.
    const std::vector<Wallpaper> repeated{make(1, "Sea", 16, 1000, "", {"ocean"}), make(2, "Sky", 16, 0, "", {"blue"})};
    EXPECT_EQ(test::wallpaperKeys(CatalogSearch::results("blue blue ocean", repeated)), (std::vector<std::int64_t>{2, 1}));
}

}  // namespace
