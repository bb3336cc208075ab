// The lists the model derives from the catalogue and the imports, the search panel's
// results and the poster locations.
#include <gtest/gtest.h>

#include <utility>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/WallpaperKeys.hpp"

using namespace vividra;
using vividra::test::importRecord;
using vividra::test::ModelFixture;
using vividra::test::spyOn;
using vividra::test::wallpaperRecord;

namespace {

}  // namespace

TEST(AppModelCatalogTest, NoCatalogueAndNoImportsLeaveEveryListEmpty) {
    ModelFixture fixture;
    // Without catalogue entries every derived list is empty. Categories fall back to the one
    // bundled entry, and the "Catalog missing" alert is raised.
    fixture.setCatalog({});
    fixture.resources.write("categories.json",
                            R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":7}]})");
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->allWallpapers().empty());
    EXPECT_TRUE(model->freshWallpapers().empty());
    EXPECT_TRUE(model->mostDownloaded().empty());
    EXPECT_TRUE(model->results().empty());
    // The identity string the model derives when there are no imports.
    EXPECT_EQ(model->importsIdentity(), "0-");
    EXPECT_EQ(model->categories(), model->bundledCategories());
    ASSERT_EQ(model->categories().size(), 1u);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Catalog missing");
    EXPECT_EQ(model->message()->detail, "The bundled catalog could not be read. Reinstall the application package.");
}

TEST(AppModelCatalogTest, ShortListsSortStablyWithTheSmallerKeyFirstAndKeepFifteen) {
    ModelFixture fixture;
    std::vector<Json> records;
    // Keys 16 down to 1. Keys 1 and 2 get the newer date and 900 downloads; the others share an
    // older date and have downloads equal to their key.
    for (std::int64_t key = 16; key >= 1; --key) {
        records.push_back(wallpaperRecord(key, "W" + std::to_string(key), 1, key <= 2 ? "2024-05-05" : "2023-01-01",
                                          key <= 2 ? 900 : key));
    }
    fixture.setCatalog(records);
    const auto model = fixture.makeModel();
    ASSERT_EQ(model->freshWallpapers().size(), 15u);
    ASSERT_EQ(model->mostDownloaded().size(), 15u);
    // Newest: 1 and 2 share the latest date and come in key order. Then the equal older dates keep
    // ascending keys 3…15, so 16 is the one cut.
    EXPECT_EQ(test::wallpaperKeys(model->freshWallpapers())[0], 1);
    EXPECT_EQ(test::wallpaperKeys(model->freshWallpapers())[1], 2);
    EXPECT_EQ(test::wallpaperKeys(model->freshWallpapers())[2], 3) << "equal dates keep ascending keys";
    // Most downloaded: 1 and 2 tie at 900, smaller key first, then 16, 15, …, 4. That makes
    // fifteen entries, so 3, with the fewest downloads, is cut.
    EXPECT_EQ(test::wallpaperKeys(model->mostDownloaded())[0], 1);
    EXPECT_EQ(test::wallpaperKeys(model->mostDownloaded())[1], 2);
    EXPECT_EQ(test::wallpaperKeys(model->mostDownloaded())[2], 16);
    EXPECT_EQ(test::wallpaperKeys(model->mostDownloaded()).back(), 4) << "the sixteenth was not dropped";
}

TEST(AppModelCatalogTest, AnImportShadowsTheCatalogueEntryWithItsId) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    PersistentState next = model->state();
    // The default catalogue has keys 1 and 2. An import with key 1 appears in `allWallpapers`
    // beside the catalogue entry, and lookup by id returns the import.
    Wallpaper shadow = importRecord(1, "My Aurora");
    next.imports = {shadow};
    model->setState(next);
    EXPECT_EQ(test::wallpaperKeys(model->allWallpapers()), (std::vector<std::int64_t>{1, 1, 2}));
    ASSERT_TRUE(model->wallpaper("1"));
    EXPECT_EQ(model->wallpaper("1")->title, "My Aurora");
    EXPECT_EQ(model->freshWallpapers().size(), 2u) << "imports never appear among the newest";
    EXPECT_FALSE(model->wallpaper("404"));
}

TEST(AppModelCatalogTest, OnlyNamedCategoriesMissingFromTheShippedOnesAreAdded) {
    ModelFixture fixture;
    const auto& names = Wallpaper::categoryNames();
    ASSERT_FALSE(names.empty());
    std::int64_t unnamed = 1;
    while (names.contains(unnamed) || unnamed == 100) ++unnamed;
    const std::int64_t first = names.begin()->first;
    const std::int64_t second = std::next(names.begin())->first;
    fixture.setCatalog({wallpaperRecord(10, "A", second), wallpaperRecord(11, "B", 100),
                        wallpaperRecord(12, "C", unnamed), wallpaperRecord(13, "D", first),
                        wallpaperRecord(14, "E", second), wallpaperRecord(15, "F", 999'999)});
    // 999999 is shipped, so it is not added again from wallpaper F.
    fixture.resources.write("categories.json", R"({"categories":[{"id":999999,"category_name":"Shipped","wallpaper_key":1}]})");
    const auto model = fixture.makeModel();
    const auto spy = spyOn(*model, "categories");
    ASSERT_EQ(model->categories().size(), 3u);
    EXPECT_EQ(model->categories()[0].categoryName, "Shipped");
    // Each added named category takes the key of the first wallpaper in catalogue order that uses
    // it: 13 for `first` and 10 (not 14) for `second`.
    EXPECT_EQ(model->categories()[1], (WallpaperCategory{first, names.at(first), 13}));
    EXPECT_EQ(model->categories()[2], (WallpaperCategory{second, names.at(second), 10}));
    // A rebuild with an identical result still notifies.
    model->rebuildCategories();
    EXPECT_EQ(spy->count(), 1) << "categories publish on every rebuild";
}

TEST(AppModelCatalogTest, LibrarySectionsDrawFromTheirOwnLists) {
    ModelFixture fixture;
    fixture.setCatalog({wallpaperRecord(1, "Aurora"), wallpaperRecord(2, "Beach"), wallpaperRecord(3, "Cave")});
    const auto model = fixture.makeModel();
    PersistentState next = model->state();
    next.imports = {importRecord(-1, "Mine")};
    // The unknown id "77" is dropped from both favourites and history.
    next.favorites = {"3", "-1", "77"};
    next.history = {"2", "77", "-1", "2"};
    model->setState(next);
    // The saved list comes out as {-1, 3}, not in the favourites' order of "3" then "-1".
    EXPECT_EQ(test::wallpaperKeys(model->libraryItems()), (std::vector<std::int64_t>{-1, 3})) << "saved: in list order";
    model->setLibrarySection(LibrarySection::recent);
    // History keeps its order and its duplicate "2".
    EXPECT_EQ(test::wallpaperKeys(model->libraryItems()), (std::vector<std::int64_t>{2, -1, 2}));
    model->setLibrarySection(LibrarySection::imports);
    EXPECT_EQ(test::wallpaperKeys(model->libraryItems()), (std::vector<std::int64_t>{-1}));

    // Each list is derived afresh however often the sections take turns, and only a change
    // of the list is announced.
    const auto spy = spyOn(*model, "libraryItems");
    for (int round = 0; round < 2; ++round) {
        model->setLibrarySection(LibrarySection::recent);
        EXPECT_EQ(test::wallpaperKeys(model->libraryItems()), (std::vector<std::int64_t>{2, -1, 2}));
        model->setLibrarySection(LibrarySection::saved);
        EXPECT_EQ(test::wallpaperKeys(model->libraryItems()), (std::vector<std::int64_t>{-1, 3}));
    }
    // Four switches, each between different lists, each announced once.
    EXPECT_EQ(spy->count(), 4);
    next.favorites = {"-1"};
    model->setState(next);
    model->setLibrarySection(LibrarySection::imports);
    // The state change altered the saved list once, and switching to imports then produced the
    // same {-1}, so that switch announced nothing.
    EXPECT_EQ(spy->count(), 5) << "the saved list changed; the imports hold the same one";

    // An observer that switches the section while it hears of the list leaves the list of
    // the section it chose.
    bool switched = false;
    QObject::connect(model.get(), &AppModel::libraryItemsChanged, model.get(), [&] {
        // `std::exchange` lets the handler switch only once. Without it, the switch it triggers
        // would call the handler again and recurse.
        if (!std::exchange(switched, true)) model->setLibrarySection(LibrarySection::imports);
    });
    model->setLibrarySection(LibrarySection::recent);
    EXPECT_TRUE(switched);
    EXPECT_EQ(model->librarySection(), LibrarySection::imports);
    EXPECT_EQ(test::wallpaperKeys(model->libraryItems()), (std::vector<std::int64_t>{-1}));
}

TEST(AppModelCatalogTest, PostersComeFromImportsResourcesThenTheCatalogue) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    Wallpaper imported = importRecord(-9, "Mine");
    imported.localPoster = "/elsewhere/old/-9-poster.jpg";
    // An import's poster is looked up by file name in the data root's Imports folder; the stored
    // directory is ignored.
    EXPECT_EQ(model->posterURL(imported).toLocalFile().toStdString(),
              (model->dataRoot() / "Imports" / "-9-poster.jpg").string());

    fixture.resources.write("Posters/1.webp", "w");
    fixture.resources.write("Posters/1.jpg", "j");
    fixture.resources.write("Posters/2.heic", "h");
    const Wallpaper& first = model->catalog()[0];
    const Wallpaper& second = model->catalog()[1];
    // Key 1 has both .webp and .jpg in resources, and the .webp is returned.
    EXPECT_TRUE(model->posterURL(first).toLocalFile().endsWith("Posters/1.webp"));
    EXPECT_TRUE(model->posterURL(second).toLocalFile().endsWith("Posters/2.heic"));
    Wallpaper unknown = first;
    unknown.key = 55;
    // A key with no poster file in resources still gets a Posters path ending in .jpg.
    EXPECT_TRUE(model->posterURL(unknown).toLocalFile().endsWith("Posters/55.jpg"));
}

TEST(AppModelSearchTest, SnapshotsAnswerKnownQueriesAndTheIndexTheRest) {
    ModelFixture fixture;
    fixture.setCatalog({wallpaperRecord(1, "Aurora"), wallpaperRecord(2, "Beach"), wallpaperRecord(3, "Aurora Beach")});
    // The snapshot for "beach" lists 3, 404 and 1. The unknown 404 is dropped and the rest keep
    // the snapshot order.
    fixture.resources.write("search-snapshots.json", R"({"beach":["3","404","1"]})");
    const auto model = fixture.makeModel();
    // The query is trimmed and lowercased before the snapshot lookup.
    model->setSearchText("  BEACH ");
    EXPECT_EQ(test::wallpaperKeys(model->searchResults()), (std::vector<std::int64_t>{3, 1}));
    model->setSearchText("aurora");
    EXPECT_FALSE(model->searchResults().empty());
    // "aurora" has no snapshot, so the index answers, and wallpaper 2 "Beach" does not match.
    for (const auto& wallpaper : model->searchResults()) EXPECT_NE(wallpaper.key, 2);
    model->setSearchText("   ");
    EXPECT_TRUE(model->searchResults().empty());

    const auto text = spyOn(*model, "searchText");
    const auto results = spyOn(*model, "searchResults");
    // The text is already "   ", so setting it again changes nothing and emits neither signal.
    model->setSearchText("   ");
    EXPECT_EQ(text->count(), 0);
    EXPECT_EQ(results->count(), 0);
}
