/*
 * Checks CatalogQuery, which filters a list of wallpapers by text, category, monochrome and
 * lockscreen flags and resolution, then sorts it. It also checks the raw-value labels of
 * ResolutionFilter and WallpaperSort, and their JSON form. queryWallpaper and sized build
 * wallpapers with only the fields a test needs. run turns results into keys through
 * test::wallpaperKeys, so each expectation is a plain list of keys.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Records/BrowseDocuments.hpp"
#include "WallpaperCore/Search/CatalogQuery.hpp"
#include "Support/WallpaperKeys.hpp"

using namespace vividra;

namespace {

Wallpaper queryWallpaper(std::int64_t key, std::string title, std::string createdAt = "") {
    Wallpaper wallpaper;
    wallpaper.key = key;
    wallpaper.title = std::move(title);
    wallpaper.createdAt = std::move(createdAt);
    return wallpaper;
}

Wallpaper sized(std::int64_t width, std::int64_t height) {
    Wallpaper wallpaper;
    wallpaper.resolutionWidth = width;
    wallpaper.resolutionHeight = height;
    return wallpaper;
}

std::vector<std::int64_t> run(const CatalogQuery& query, const std::vector<Wallpaper>& wallpapers) {
    return test::wallpaperKeys(query.results(wallpapers));
}

CatalogQuery withText(std::string text) {
    CatalogQuery query;
    query.text = std::move(text);
    query.sort = WallpaperSort::liked;  // no likes anywhere: ascending key
    return query;
}

TEST(CatalogQuery, DefaultsKeepEverythingNewestFirst) {
    const CatalogQuery query;
    EXPECT_EQ(query.text, "");
    EXPECT_FALSE(query.category.has_value());
    EXPECT_EQ(query.resolution, ResolutionFilter::all);
    EXPECT_FALSE(query.monochrome);
    EXPECT_FALSE(query.lockscreen);
    EXPECT_EQ(query.sort, WallpaperSort::latest);

    const std::vector<Wallpaper> wallpapers{
        queryWallpaper(3, "a", "2024-01-01T00:00:00Z"), queryWallpaper(1, "b", ""),
        queryWallpaper(9, "c", "2025-06-01T00:00:00Z"), queryWallpaper(2, "d", "2024-01-01T00:00:00Z"),
        queryWallpaper(5, "e", "2024-01-01T00:00:00Z"),
    };
    // Latest sorts createdAt newest first with empty dates last, and equal dates by ascending key:
    // 9 (2025), then 2, 3, 5 (all 2024-01-01), then 1 (no date).
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{9, 2, 3, 5, 1}));
    EXPECT_TRUE(query.results(std::vector<Wallpaper>{}).empty());
    // Storage handed back still holding a list before: none of it stays.
    EXPECT_EQ(test::wallpaperKeys(query.results(wallpapers, {queryWallpaper(7, "x", ""), queryWallpaper(8, "y", "")})),
              (std::vector<std::int64_t>{9, 2, 3, 5, 1}));
}

TEST(CatalogQuery, TextTermsMustAllOccur) {
    const std::vector<Wallpaper> catalog = browse_documents::readCatalog(test::readFixture("Search/catalog.json"));
    // Blank text keeps the whole fixture in ascending key order; key 3 appears twice because the
    // catalog holds two records with that key.
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        {" \t ", {-13, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"CAFÉ", {4, 5, 11}},                     // case and accents ignored on both sides
        {"cafe\u0301 night", {4, 5}},             // "night" a tag of one, inside the title of the other
        {"nature", {-13, 1, 6, 7}},               // the category name is searched
        {"blue-ocean", {2}},                      // the slug keeps its hyphens
        {"ocean hour blue dusk", {3, 3}},         // title and tags together
        {"ature wav", {}},                        // both terms inside words, but no single wallpaper
        {"ature", {-13, 1, 6, 7}},
        {"collection", {10}},
        {"brulee", {11}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(run(withText(text), catalog), expected) << text;
    }
}

// A flag filters only when it is true, and a category must equal categoryId exactly.
TEST(CatalogQuery, CategoryAndFlagFilters) {
    Wallpaper mono = queryWallpaper(1, "Mono");
    mono.isMonochrome = true;
    mono.categoryId = 100;
    Wallpaper lock = queryWallpaper(2, "Lock");
    lock.forLockscreen = true;
    lock.categoryId = 3;
    Wallpaper both = queryWallpaper(3, "Both");
    both.isMonochrome = true;
    both.forLockscreen = true;
    both.categoryId = 3;
    const std::vector<Wallpaper> wallpapers{mono, lock, both, queryWallpaper(4, "Plain")};

    CatalogQuery query = withText("");
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{1, 2, 3, 4}));
    query.category = 100;  // the plain wallpaper defaults to 100 too
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{1, 4}));
    query.category = 8;
    EXPECT_TRUE(run(query, wallpapers).empty());
    query.category.reset();
    query.monochrome = true;
    // monochrome keeps 1 and 3; adding lockscreen leaves only 3, which sets both flags.
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{1, 3}));
    query.lockscreen = true;
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{3}));
    query.monochrome = false;
    query.category = 3;
    // With monochrome off again, lockscreen and category 3 keep both 2 and 3.
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{2, 3}));
}

TEST(ResolutionFilter, Rules) {
    struct Case {
        ResolutionFilter filter;
        std::int64_t width;
        std::int64_t height;
        bool passes;
    };
    // hd needs exactly 1920×1080. fourK needs width at least 3840 and height at least 2100.
    // ultrawide needs width/height strictly above 2.2, with height taken as at least 1, so 0×0
    // gives 0 and fails. landscape needs the ratio within 0.08 of 16/9 (about 1.778), so 1920×1200
    // (1.6) fails.
    const Case cases[] = {
        {ResolutionFilter::all, 0, 0, true},
        {ResolutionFilter::hd, 1920, 1080, true},
        {ResolutionFilter::hd, 1920, 1200, false},
        {ResolutionFilter::hd, 3840, 2160, false},
        {ResolutionFilter::fourK, 3840, 2100, true},
        {ResolutionFilter::fourK, 7680, 4320, true},
        {ResolutionFilter::fourK, 3840, 2099, false},
        {ResolutionFilter::fourK, 3839, 2160, false},
        {ResolutionFilter::ultrawide, 3440, 1440, true},
        {ResolutionFilter::ultrawide, 2200, 1000, false},  // exactly 2.2
        {ResolutionFilter::ultrawide, 3, 1, true},         // height 1 counts as 1
        {ResolutionFilter::ultrawide, 3, 0, true},         // height 0 counts as 1
        {ResolutionFilter::ultrawide, 0, 0, false},
        {ResolutionFilter::landscape, 1920, 1080, true},
        {ResolutionFilter::landscape, 2048, 1152, true},
        {ResolutionFilter::landscape, 1920, 1200, false},
        {ResolutionFilter::landscape, 2, 1, false},        // 2.0 is 0.22 away from 16/9
        {ResolutionFilter::landscape, 18, 10, true},       // 1.8 is within 0.08
        {ResolutionFilter::landscape, -1920, 1080, false},
    };
    for (const Case& c : cases) {
        const Wallpaper wallpaper = sized(c.width, c.height);
        EXPECT_EQ(c.filter.matches(wallpaper), c.passes) << c.filter.rawValue() << " " << c.width << "x" << c.height;
        CatalogQuery query;
        query.resolution = c.filter;
        // The same case run through a query must give the same answer as matches().
        EXPECT_EQ(query.results(std::vector<Wallpaper>{wallpaper}).size(), c.passes ? 1u : 0u);
    }
}

TEST(ResolutionFilter, LabelsAreRawValues) {
    std::vector<std::string> labels;
    for (const ResolutionFilter filter : ResolutionFilter::allCases()) labels.emplace_back(filter.rawValue());
    // Labels keep two spaces before the ratio and use the × sign.
    EXPECT_EQ(labels, (std::vector<std::string>{"All", "Ultrawide  21:9", "Landscape  16:9", "HD  1920\u00D71080",
                                                "4K  3840\u00D72160"}));
    for (const ResolutionFilter filter : ResolutionFilter::allCases()) {
        EXPECT_EQ(ResolutionFilter::fromRawValue(filter.rawValue()), filter);
        EXPECT_EQ(ResolutionFilter::fromJson(filter.toJson()), filter);
    }
    // fromRawValue needs an exact match, so one space, a letter x or lower case all give nullopt.
    EXPECT_EQ(ResolutionFilter::fromRawValue("4K 3840\u00D72160"), std::nullopt);
    EXPECT_EQ(ResolutionFilter::fromRawValue("HD  1920x1080"), std::nullopt);
    EXPECT_EQ(ResolutionFilter::fromRawValue("all"), std::nullopt);
    EXPECT_EQ(ResolutionFilter(ResolutionFilter::hd).toJson(), Json("HD  1920\u00D71080"));
    // fromJson throws DecodeError for an unknown label and for any value that is not a string.
    EXPECT_THROW(ResolutionFilter::fromJson(Json("Ultrawide")), DecodeError);
    EXPECT_THROW(ResolutionFilter::fromJson(Json(1)), DecodeError);
}

TEST(WallpaperSort, LabelsAreRawValues) {
    std::vector<std::string> labels;
    for (const WallpaperSort sort : WallpaperSort::allCases()) labels.emplace_back(sort.rawValue());
    EXPECT_EQ(labels, (std::vector<std::string>{"Latest", "Most downloaded", "Most liked", "Title"}));
    for (const WallpaperSort sort : WallpaperSort::allCases()) {
        EXPECT_EQ(WallpaperSort::fromRawValue(sort.rawValue()), sort);
        EXPECT_EQ(WallpaperSort::fromJson(sort.toJson()), sort);
    }
    // Raw values are case-sensitive: "latest" is unknown, "Latest" is found.
    EXPECT_EQ(WallpaperSort::fromRawValue("latest"), std::nullopt);
    EXPECT_EQ(WallpaperSort::fromRawValue("Latest"), WallpaperSort::latest);
    EXPECT_THROW(WallpaperSort::fromJson(Json("Most Liked")), DecodeError);
}

TEST(WallpaperSort, CountsDescendingThenKey) {
    std::vector<Wallpaper> wallpapers;
    const std::int64_t counts[][3] = {{7, 5, 1}, {3, 5, 9}, {5, 8, 1}, {1, 5, 9}};  // key, downloads, likes
    for (const auto& [key, downloads, likes] : counts) {
        Wallpaper wallpaper = queryWallpaper(key, "x");
        wallpaper.downloads = downloads;
        wallpaper.likes = likes;
        wallpapers.push_back(wallpaper);
    }
    CatalogQuery query;
    query.sort = WallpaperSort::popular;
    // popular: key 5 (8 downloads) comes first, then keys 1, 3 and 7, which all have 5 downloads,
    // in ascending key order.
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{5, 1, 3, 7}));
    query.sort = WallpaperSort::liked;
    // liked: keys 1 and 3 (9 likes) come before 5 and 7 (1 like), each pair ordered by key.
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{1, 3, 5, 7}));
}

TEST(WallpaperSort, TitleIsCaseInsensitiveWithNumbersByValue) {
    const std::vector<Wallpaper> wallpapers{
        queryWallpaper(1, "Wave 10"), queryWallpaper(2, "wave 9"), queryWallpaper(3, "Wave 2"), queryWallpaper(4, "banana"),
        queryWallpaper(5, "Apple"),   queryWallpaper(6, "Zebra"),  queryWallpaper(7, "apple"),  queryWallpaper(8, "Éclair"),
    };
    CatalogQuery query;
    query.sort = WallpaperSort::title;
    // "Apple" and "apple" collate equal: smaller key first.
    EXPECT_EQ(run(query, wallpapers), (std::vector<std::int64_t>{5, 7, 4, 8, 3, 2, 1, 6}));
}

TEST(WallpaperSort, TextsThatCompareEqualAreOrderedByKey) {
    // Titles equal up to case and createdAt texts equal up to normalisation must
    // still give one order whatever the input order: the key decides.
    CatalogQuery byTitle;
    byTitle.sort = WallpaperSort::title;
    CatalogQuery byDate;
    const std::vector<Wallpaper> wallpapers{
        queryWallpaper(4, "DUNE", "2024-05-01 Caf\u00E9"), queryWallpaper(2, "dune", "2024-05-01 Cafe\u0301"),
        queryWallpaper(3, "Dune", "2024-05-01 Caf\u00E9"), queryWallpaper(1, "dUNE", "2024-05-01 Cafe\u0301"),
        queryWallpaper(0, "Dunes", "2024-04-01"),
    };
    // Reversing the input must not change either order, so ties are broken by the key and not by
    // input position.
    const std::vector<Wallpaper> reversed(wallpapers.rbegin(), wallpapers.rend());
    for (const auto* input : {&wallpapers, &reversed}) {
        EXPECT_EQ(run(byTitle, *input), (std::vector<std::int64_t>{1, 2, 3, 4, 0}));
        // byDate keeps the default latest sort: the four 2024-05-01 texts compare equal after
        // normalisation and go by key, and the 2024-04-01 record comes last.
        EXPECT_EQ(run(byDate, *input), (std::vector<std::int64_t>{1, 2, 3, 4, 0}));
    }
}

}  // namespace
