// Creating the model: the data folder it takes, the resources and the saved state it
// reads, the alerts of start-up and what it saves before it is used.
#include <gtest/gtest.h>

#include <filesystem>

#include "Skyloom/Model/AppModel.hpp"
#include "Platform/FileSystem/Bookmarks.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/Environment.hpp"
#include "WallpaperCore/Support/Files.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::ScopedEnvironment;
using vividra::test::TempDir;
namespace fs = std::filesystem;

namespace {

bool hasQuarantineCopy(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Only the name prefix is checked, since the rest of a quarantine copy's name varies.
        if (entry.path().filename().string().starts_with("state.unreadable-")) return true;
    }
    return false;
}

}  // namespace

TEST(AppModelCreationTest, TheDataFolderComesFromTheArgumentThenTheVariableThenTheDefault) {
    ScopedEnvironment variable("SKYLOOM_DATA_DIR");
    ScopedEnvironment dataHome("XDG_DATA_HOME");
    TempDir chosen;
    TempDir home;
    dataHome.set(home.path().string());
    variable.set(chosen.path().string());

    ModelFixture fixture;
    // The fixture passes its data folder as an argument, which takes precedence over both
    // variables.
    EXPECT_EQ(fixture.makeModel()->dataRoot(), fixture.data.path()) << "the argument wins";
    // Preview mode makes the default folder "Skyloom Preview"; the variable still overrides it.
    fixture.setBundle({{"SkyloomPreviewMode", "<true/>"}});
    auto fromVariable = fixture.makeModelChoosingItsFolder();
    EXPECT_EQ(fromVariable->dataRoot(), chosen.path()) << "the variable wins over the review folder";

    variable.unset();
    auto review = fixture.makeModelChoosingItsFolder();
    EXPECT_EQ(review->dataRoot(), home.path() / "Skyloom Preview");
    fixture.setBundle({});
    auto plain = fixture.makeModelChoosingItsFolder();
    EXPECT_EQ(plain->dataRoot(), home.path() / "Skyloom");
    // Choosing the folder does not create it.
    EXPECT_FALSE(fs::exists(home.path() / "Skyloom")) << "creation made the data folder";
}

TEST(AppModelCreationTest, AVariableThatIsNoFolderOfTheUserIsIgnored) {
    ScopedEnvironment variable("SKYLOOM_DATA_DIR");
    ScopedEnvironment dataHome("XDG_DATA_HOME");
    TempDir home;
    dataHome.set(home.path().string());
    ModelFixture fixture;
    // A path that does not exist and a path to a regular file are both rejected, and the default
    // under the data home is used.
    for (const std::string& value : {(home.path() / "missing").string(), fixture.data.write("plain", "x").string()}) {
        variable.set(value);
        auto model = fixture.makeModelChoosingItsFolder();
        EXPECT_EQ(model->dataRoot(), home.path() / "Skyloom") << value;
    }
}

TEST(AppModelCreationTest, ACorruptStateWithAnEmptyCatalogueStartsWithTheCatalogueAlert) {
    ModelFixture fixture;
    fixture.setCatalog({});
    fixture.resources.write("categories.json",
                            R"({"categories":[{"id":4,"category_name":"Space","wallpaper_key":9}]})");
    // Unparseable state is set aside in a quarantine copy and replaced by the default state. The
    // empty catalogue's alert is the one shown.
    fixture.data.write("state.json", "{ not json");
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->isReady());
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Catalog missing");
    EXPECT_TRUE(hasQuarantineCopy(fixture.data.path()));
    EXPECT_EQ(model->categories(), model->bundledCategories());
    EXPECT_EQ(model->state(), PersistentState{});
}

TEST(AppModelCreationTest, AnUnreadableStateIsReportedAsLibraryRecovery) {
    ModelFixture fixture;
    // Valid JSON that is not an object still counts as unreadable state.
    fixture.data.write("state.json", "[]");
    const auto model = fixture.makeModel();
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Library recovery");
    EXPECT_TRUE(model->message()->detail.starts_with(StateRepository::unreadablePrefix));
}

TEST(AppModelCreationTest, AMigratedSettingIsOnDiskBeforeTheLegacyKeyGoes) {
    ModelFixture fixture;
    // A legacy setting that the model moves into the saved state.
    fixture.defaults.set("OriginalPreviewQuality", true);
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->state().settings.originalQuality);
    EXPECT_TRUE(ModelFixture::repositoryState(*model).settings.originalQuality);
    // The legacy key is removed only after the state file holding the value has been written.
    EXPECT_FALSE(fixture.defaults.object("OriginalPreviewQuality"));
}

TEST(AppModelCreationTest, AFailedStartUpSaveKeepsTheLegacyKey) {
    ModelFixture fixture;
    fixture.defaults.set("OriginalPreviewQuality", true);
    const fs::path blocker = fixture.data.write("file", "x");
    // The data root lies under a regular file, so the start-up save fails. The legacy key then
    // stays, because it still holds the only copy.
    const auto model = fixture.makeModel(blocker / "data");
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Could not save library location");
    EXPECT_TRUE(fixture.defaults.object("OriginalPreviewQuality")) << "the only copy of the value was deleted";
}

TEST(AppModelCreationTest, NothingIsSavedWithoutALibraryFolderAMigrationOrConsent) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Plain creation writes no state file.
    EXPECT_FALSE(fs::exists(model->repository().file()));
}

TEST(AppModelCreationTest, ACountedLaunchIsSaved) {
    ModelFixture fixture;
    PersistentState saved;
    saved.settings.telemetryConsent = TelemetryConsent::granted;
    // With telemetry consent granted, a counted launch is saved at once: 4 becomes 5.
    saved.telemetryCounters["launches"] = 4;
    StateRepository(fixture.data.path()).save(saved);
    const auto model = fixture.makeModel();
    EXPECT_EQ(ModelFixture::repositoryState(*model).telemetryCounters.at("launches"), 5);
}

TEST(AppModelCreationTest, AFoundLibraryFolderIsRememberedAndSaved) {
    ModelFixture fixture;
    // A library folder with a Media subfolder inside the resources is found at creation. Its path
    // and a fresh bookmark are saved.
    fs::create_directories(fixture.resources / "Skyloom Library" / "Media");
    const auto model = fixture.makeModel();
    const AppSettings saved = ModelFixture::repositoryState(*model).settings;
    EXPECT_EQ(saved.libraryPath, (fixture.resources / "Skyloom Library").string());
    ASSERT_TRUE(saved.libraryBookmark) << "a fresh bookmark of the folder";
    EXPECT_EQ(platform::bookmarks::resolve(*saved.libraryBookmark)->location, fixture.resources / "Skyloom Library");
}

TEST(AppModelCreationTest, ABookmarkedLibraryIsFoundAndKeepsItsAccess) {
    ModelFixture fixture;
    TempDir elsewhere;
    const fs::path library = elsewhere / "Skyloom Library";
    fs::create_directories(library / "Media");
    PersistentState saved;
    saved.settings.libraryBookmark = platform::bookmarks::make(library);
    StateRepository(fixture.data.path()).save(saved);

    const auto model = fixture.makeModel();
    // The bookmark is resolved at creation; the path and the media service's library root follow
    // from it.
    EXPECT_EQ(model->libraryAccess(), library);
    EXPECT_EQ(model->state().settings.libraryPath, library.string());
    EXPECT_EQ(test::await(model->media().libraryRoot()), library);
}

TEST(AppModelCreationTest, ABookmarkThatNoLongerResolvesIsIgnored) {
    ModelFixture fixture;
    TempDir elsewhere;
    const fs::path library = elsewhere / "Skyloom Library";
    fs::create_directories(library / "Media");
    PersistentState saved;
    saved.settings.libraryBookmark = platform::bookmarks::make(library);
    StateRepository(fixture.data.path()).save(saved);
    // The bookmarked folder is deleted before creation, so it no longer resolves.
    fs::remove_all(library);

    const auto model = fixture.makeModel();
    EXPECT_FALSE(model->libraryAccess());
    EXPECT_FALSE(model->message()) << "a lost library is not reported at start-up";
    EXPECT_FALSE(test::await(model->media().libraryRoot()));
}

TEST(AppModelCreationTest, ResourcesAreReadWithTheirOwnKeyStyles) {
    ModelFixture fixture;
    // Each resource file is parsed in its own key style. A malformed search-snapshots file leaves
    // the snapshots empty without affecting the catalogue.
    fixture.resources.write("related.json", R"({"1":["2"],"2":[]})");
    fixture.resources.write("home.json", R"({"hero_carousel":{"data":[]},"trending":{"data":[]},"editors_pick":{"data":[]}})");
    fixture.resources.write("search-snapshots.json", "not json");
    const auto model = fixture.makeModel();
    EXPECT_EQ(model->relatedIDs().at("1"), std::vector<std::string>{"2"});
    EXPECT_TRUE(model->home());
    EXPECT_TRUE(model->searchSnapshots().empty());
    EXPECT_EQ(model->catalog().size(), 2u);
}
