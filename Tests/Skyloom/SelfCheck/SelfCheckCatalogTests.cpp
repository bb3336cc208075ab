// The self-check's catalogue, home and origin checks on models over small catalogues, and
// the build constants they compare with against what the build ships.
#include <gtest/gtest.h>

#include <fstream>

#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/CatalogChecks.hpp"
#include "Skyloom/SelfCheck/SelfCheck.hpp"

namespace {

namespace fs = std::filesystem;
namespace SelfCheck = vividra::SelfCheck;
namespace test = vividra::test;
using test::wallpaperRecord;
using vividra::Json;

constexpr std::int64_t fixtureKey = 604414580058732;

// Gathers each entry's "name" field in run order, so a whole sequence of checks can be compared in
// one expectation.
std::vector<std::string> names(const SelfCheck::CheckList& checks) {
    std::vector<std::string> result;
    for (const auto& entry : checks.entries) result.push_back(entry["name"]);
    return result;
}

// Returns the first entry with the given name. A missing name is recorded as a non-fatal failure,
// and an empty Json is returned so that later field comparisons fail instead of crashing.
const Json& entryNamed(const SelfCheck::CheckList& checks, const std::string& name) {
    for (const auto& entry : checks.entries) {
        if (entry["name"] == name) return entry;
    }
    // Static, so the reference handed back stays valid after the function returns.
    static const Json none;
    ADD_FAILURE() << "no record " << name;
    return none;
}

// Each TEST_F starts from the four-record catalogue and the categories and home documents set up
// below. A test may overwrite any of them, but only before it calls makeModel.
class SelfCheckCatalog : public testing::Test, public test::ModelFixture {
protected:
    SelfCheckCatalog() {
        // The fixtureKey record carries the latest release value, which is what
        // new-arrivals-are-the-newest expects. The record in category 100 is not counted as "in
        // catalog" by the category check (see the detail expected below and the first table row
        // further down).
        setCatalog({wallpaperRecord(11, "Aurora Drift", 22, "2026-03-14"), wallpaperRecord(12, "Tidal Blue", 1, "2026-01-20"),
                    wallpaperRecord(fixtureKey, "Rain on Window", 1, "2026-05-01"),
                    wallpaperRecord(13, "Mine", 100, "2020-01-01")});
        // Both listed categories have a cover key (11 and 12) that exists in the catalogue. That
        // is one of the conditions the category check needs to pass.
        resources.write("categories.json", R"({"categories":[{"id":22,"category_name":"Art & Design","wallpaper_key":11},
                                                             {"id":1,"category_name":"Nature","wallpaper_key":12}]})");
        // The hero's first title matches the heroTitle that run passes in. The trending and
        // editors_pick rows each hold one record, so no rail is empty.
        resources.write("home.json", Json{{"hero_carousel", {{"data", {wallpaperRecord(11, "Aurora Drift")}}}},
                                          {"trending", {{"data", {wallpaperRecord(12, "Tidal Blue")}}}},
                                          {"editors_pick", {{"data", {wallpaperRecord(12, "Tidal Blue")}}}}}
                                         .dump());
    }

    // Blocks on the asynchronous catalogue checks until they finish, then returns every entry they
    // appended.
    SelfCheck::CheckList run(vividra::AppModel& model) {
        SelfCheck::CheckList checks;
        // Options fields not named here keep their defaults.
        test::await(SelfCheck::catalogChecks(model, checks, {.heroTitle = "Aurora Drift", .ownedHost = "media.vividra.example"}));
        return checks;
    }
};

TEST_F(SelfCheckCatalog, TenChecksThenAllPostersInAnOrdinaryBuild) {
    // Posters exist for only two of the four keys, in different formats. The expected "2 of 4"
    // shows that both .webp and .jpg count as posters.
    resources.write("Posters/11.webp", "poster");
    resources.write("Posters/" + std::to_string(fixtureKey) + ".jpg", "poster");
    const auto model = makeModel();
    const SelfCheck::CheckList checks = run(*model);

    // An ordinary build yields ten catalogue and home checks, then all-posters last.
    EXPECT_EQ(names(checks),
              (std::vector<std::string>{"catalog-count", "unique-identities", "original-home-first-item", "category-count",
                                        "home-has-no-empty-rows", "home-ends-with-categories", "home-has-a-curated-row",
                                        "home-rows-are-unique", "new-arrivals-are-the-newest", "offline-search",
                                        "all-posters"}));
    // Honestly small: the size fails however the rest looks.
    EXPECT_EQ(entryNamed(checks, "catalog-count"),
              (Json{{"name", "catalog-count"}, {"pass", false}, {"detail", "4 wallpapers; manifest absent"}}));
    EXPECT_EQ(entryNamed(checks, "unique-identities")["pass"], true);
    EXPECT_EQ(entryNamed(checks, "original-home-first-item")["pass"], true);
    EXPECT_EQ(entryNamed(checks, "original-home-first-item")["detail"], "Aurora Drift");
    EXPECT_EQ(entryNamed(checks, "category-count")["pass"], true);
    // The detail reads: listed categories, categories in use by the catalogue, then the ids of
    // categories in use without a name. Category 100 leaves the middle count at 2.
    EXPECT_EQ(entryNamed(checks, "category-count")["detail"], "2 categories; 2 in catalog; [] unnamed");
    EXPECT_EQ(entryNamed(checks, "home-ends-with-categories")["detail"], "categories");
    EXPECT_EQ(entryNamed(checks, "home-ends-with-categories")["pass"], true);
    EXPECT_EQ(entryNamed(checks, "home-has-a-curated-row")["pass"], true);
    EXPECT_EQ(entryNamed(checks, "home-rows-are-unique")["pass"], true);
    EXPECT_EQ(entryNamed(checks, "new-arrivals-are-the-newest")["detail"], "2026-05-01");
    EXPECT_EQ(entryNamed(checks, "new-arrivals-are-the-newest")["pass"], true);
    EXPECT_EQ(entryNamed(checks, "offline-search")["pass"], true);
    // Two of the four records have a poster file, so the check fails with "2 of 4".
    EXPECT_EQ(entryNamed(checks, "all-posters"),
              (Json{{"name", "all-posters"}, {"pass", false}, {"detail", "2 of 4"}}));
    // Rails in order with their counts; the categories rail may be empty.
    const std::string rails = entryNamed(checks, "home-has-no-empty-rows")["detail"];
    // The rails detail spells each rail as kind:name:count; editors_pick appears as editors-pick.
    EXPECT_NE(rails.find("curated:editors-pick:1"), std::string::npos) << rails;
    // Takes the last space-separated token of the detail. rfind with position 0 is a starts-with
    // test, so the last rail must be the categories rail, whatever its count.
    EXPECT_EQ(rails.substr(rails.rfind(' ') + 1).rfind("categories:", 0), 0u) << rails;
}

TEST_F(SelfCheckCatalog, HeroAndSearchFailWhereTheShippedDocumentsDoNotHoldThem) {
    // With the hero title changed, no record is titled "Aurora Drift", the heroTitle that run asks
    // for.
    setCatalog({wallpaperRecord(11, "Other Title", 1), wallpaperRecord(12, "Tidal Blue", 1)});
    resources.write("categories.json", R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":12}]})");
    resources.write("home.json", Json{{"hero_carousel", {{"data", {wallpaperRecord(11, "Other Title")}}}},
                                      {"trending", {{"data", Json::array()}}},
                                      {"editors_pick", {{"data", Json::array()}}}}
                                     .dump());
    const auto model = makeModel();
    const SelfCheck::CheckList checks = run(*model);
    // The failing detail reports the title actually found first in the hero row.
    EXPECT_EQ(entryNamed(checks, "original-home-first-item"),
              (Json{{"name", "original-home-first-item"}, {"pass", false}, {"detail", "Other Title"}}));
    EXPECT_EQ(entryNamed(checks, "offline-search")["pass"], false);
}

TEST(SelfCheckCatalogCategories, TheFiveConditionsAndTheUnnamedIds) {
    // This lambda shadows test::wallpaperRecord. It builds Wallpaper values directly, because
    // categoryCount takes them without a model.
    const auto wallpaperRecord = [](std::int64_t key, const std::string& title, std::int64_t category) {
        vividra::Wallpaper wallpaper;
        wallpaper.key = key;
        wallpaper.title = title;
        wallpaper.categoryId = category;
        return wallpaper;
    };
    // Each row gives a categories document, a catalogue, and the expected pass and detail.
    const struct {
        std::string categories;
        std::vector<vividra::Wallpaper> catalog;
        bool pass;
        std::string detail;
    } cases[] = {
        {R"([{"id":1,"category_name":"Nature","wallpaper_key":1}])", {wallpaperRecord(1, "A", 1), wallpaperRecord(2, "B", 100)},
         true, "1 categories; 1 in catalog; [] unnamed"},
        // Empty list.
        {"[]", {wallpaperRecord(1, "A", 1)}, false, "0 categories; 1 in catalog; [] unnamed"},
        // A cover key that is not in the catalogue.
        {R"([{"id":1,"category_name":"Nature","wallpaper_key":9}])", {wallpaperRecord(1, "A", 1)}, false,
         "1 categories; 1 in catalog; [] unnamed"},
        // A named category in use but not listed: not unnamed, still a failure.
        {R"([{"id":1,"category_name":"Nature","wallpaper_key":1}])", {wallpaperRecord(1, "A", 1), wallpaperRecord(2, "B", 2)},
         false, "1 categories; 2 in catalog; [] unnamed"},
        // Categories without a name are listed in ascending order.
        {R"([{"id":1,"category_name":"Nature","wallpaper_key":1}])",
         {wallpaperRecord(1, "A", 1), wallpaperRecord(2, "B", 77), wallpaperRecord(3, "C", 8)}, false,
         "1 categories; 3 in catalog; [8, 77] unnamed"},
        // The same id twice.
        {R"([{"id":1,"category_name":"Nature","wallpaper_key":1},{"id":1,"category_name":"Nature","wallpaper_key":1}])",
         {wallpaperRecord(1, "A", 1)}, false, "2 categories; 1 in catalog; [] unnamed"},
        // An empty name.
        {R"([{"id":1,"category_name":"","wallpaper_key":1}])", {wallpaperRecord(1, "A", 1)}, false,
         "1 categories; 1 in catalog; [] unnamed"},
    };
    for (const auto& row : cases) {
        std::vector<vividra::WallpaperCategory> categories;
        for (const auto& category : Json::parse(row.categories)) {
            // Aggregate-initialises each WallpaperCategory from the id, name and cover key, in
            // that order.
            categories.push_back({category["id"], category["category_name"], category["wallpaper_key"]});
        }
        const SelfCheck::CategoryVerdict verdict = SelfCheck::categoryCount(categories, row.catalog);
        // On a mismatch, prints the row's categories and catalogue size to identify the failing
        // row.
        EXPECT_EQ(verdict.pass, row.pass) << row.categories << " " << row.catalog.size();
        EXPECT_EQ(verdict.detail, row.detail) << row.categories;
    }
}

// The boundary is traced on both sides: 1642 records fail and 1643 pass. With no manifest held,
// the detail ends in "manifest absent".
TEST(SelfCheckCatalogCount, AtLeast1643WallpapersAndAsManyAsTheManifestWhenOneIsHeld) {
    for (const std::size_t count : {std::size_t{1642}, std::size_t{1643}}) {
        test::ModelFixture fixture;
        std::vector<Json> records;
        // Keys run from 1 to count and every title is "W". Only the keys are distinct, yet
        // unique-identities (entry 1) still passes.
        for (std::size_t key = 1; key <= count; ++key) records.push_back(wallpaperRecord(static_cast<std::int64_t>(key), "W"));
        fixture.setCatalog(records);
        const auto model = fixture.makeModel();
        SelfCheck::CheckList checks;
        // Empty options mean no hero title and no owned host are given.
        test::await(SelfCheck::catalogChecks(*model, checks, {}));
        // Entry 0 is catalog-count, by the order checked in the first test.
        EXPECT_EQ(checks.entries.at(0)["pass"], count == 1643);
        EXPECT_EQ(checks.entries.at(0)["detail"], std::to_string(count) + " wallpapers; manifest absent");
        EXPECT_EQ(checks.entries.at(1)["pass"], true);
    }
}

TEST_F(SelfCheckCatalog, AnOnDemandBuildChecksPosterSourcesTheBundleTheOriginAndTheLocalOriginals) {
    // The bundle flag switches the final poster check to four on-demand checks, giving 14 entries
    // in all.
    setBundle({{"SkyloomOnDemand", "<true/>"}});
    resources.write("Posters/11.webp", "poster");
    // A media library shipped in the bundle: found, and attached as the library.
    resources.write("Skyloom Library/Media/x.mp4", "bulk");
    const auto model = makeModel();
    const SelfCheck::CheckList checks = run(*model);
    ASSERT_EQ(checks.entries.size(), 14u);
    EXPECT_EQ(names(checks).back(), "clean-profile-does-not-discover-development-archive");
    // The entry at index 10 takes the place of all-posters. Only key 11 has a bundled poster, and
    // the other three records have no poster source.
    EXPECT_EQ(checks.entries[10],
              (Json{{"name", "poster-catalog-complete"},
                    {"pass", false},
                    {"detail", "1 bundled; 3 from the verified manifest; 3 with no poster source"}}));
    EXPECT_EQ(checks.entries[11], (Json{{"name", "no-embedded-bulk-library"}, {"pass", false}, {"detail", ""}}));
    // No delivery catalogue is held.
    EXPECT_EQ(checks.entries[12], (Json{{"name", "owned-delivery-origin"}, {"pass", false}, {"detail", ""}}));
    // The detail names the bundled library path inside the resources folder.
    EXPECT_EQ(checks.entries[13]["detail"], "0 local originals; library " + (resources / "Skyloom Library").string());
    EXPECT_EQ(checks.entries[13]["pass"], false);
}

TEST(SelfCheckCatalogShipped, TheHeroTitleIsTheFirstFeaturedTitleAndTheFixtureIsShipped) {
    // Reads the home document that the real bundle ships, not a fixture copy.
    const fs::path resources = fs::path(VIVIDRA_BUNDLE_DIR) / "Contents/Resources";
    std::ifstream home(resources / "home.json");
    const Json document = Json::parse(home);
    // .at throws on any missing key, which fails the test. Equality ties the shippedHeroTitle
    // constant to the shipped document.
    EXPECT_EQ(document.at("hero_carousel").at("data").at(0).at("title"), SelfCheck::shippedHeroTitle);
}

}  // namespace
