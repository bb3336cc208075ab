// The home page's content: curated sections, rail contents, the user's order and hidden
// rails, heading actions, the hero carousel and the status menu's title line.
#include <gtest/gtest.h>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "WallpaperCore/Support/Url.hpp"
#include "Support/WallpaperKeys.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::spyOn;
using vividra::test::wallpaperRecord;

namespace {

// Both overloads reduce a rail list to its ids, so a whole order can be compared in one
// expectation.
std::vector<std::string> railIDs(const HomeRailList& rails) {
    std::vector<std::string> ids;
    for (const auto& rail : rails) ids.push_back(rail.id());
    return ids;
}

std::vector<std::string> railIDs(const std::vector<CustomizableRail>& rails) {
    std::vector<std::string> ids;
    for (const auto& rail : rails) ids.push_back(rail.rail.id());
    return ids;
}

// Returns nullptr when no home rail has the id.
const HomeRailContent* railNamed(const AppModel& model, const std::string& id) {
    for (const auto& rail : model.homeRails()) {
        if (rail.id() == id) return &rail;
    }
    return nullptr;
}

// Catalogue keys run from 1 to count, titled "W<key>".
std::vector<Json> numberedCatalogue(std::int64_t count) {
    std::vector<Json> records;
    for (std::int64_t key = 1; key <= count; ++key) records.push_back(wallpaperRecord(key, "W" + std::to_string(key)));
    return records;
}

// A home document in the shipped snake_case form.
std::string homeDocument(const std::vector<Json>& hero, const std::vector<Json>& pick,
                         const std::optional<std::string>& pickSubtitle = std::nullopt) {
    // The document's title here is not used; the tests expect the editors' pick to be titled
    // "Vividra's Pick" regardless.
    Json editors{{"title", "Ignored title"}, {"data", pick}};
    // Without a subtitle in the document, the section falls back to the default subtitle the next
    // test checks.
    if (pickSubtitle) editors["subtitle"] = *pickSubtitle;
    return Json{{"hero_carousel", {{"data", hero}}}, {"trending", {{"data", Json::array()}}}, {"editors_pick", editors}}
        .dump();
}

MediaManifest manifestWithSections(std::vector<CuratedSection> sections) {
    // Only the curated sections vary; every other manifest field is fixed.
    return MediaManifest(2, "1", *Url::parse("https://media.example"), {}, std::nullopt, 1, std::nullopt,
                         std::move(sections));
}

// The model counts its save steps through the status menu callback the shell installs.
struct SaveCounter {
    int steps = 0;
    void install(AppModel& model) {
        // Each callback from the menu counts as one save step.
        model.setMenuChanged([this] { ++steps; });
    }
};

}  // namespace

TEST(AppModelHomeTest, CuratedSectionsComeFromTheDeliveryCatalogueElseTheEditorsPick) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalogue(3));
    fixture.resources.write("home.json", homeDocument({}, {wallpaperRecord(2, "W2"), wallpaperRecord(3, "W3")}));
    const auto model = fixture.makeModel();
    // The editors' pick from home.json becomes a section with a fixed id, title and subtitle and
    // the pick's ids in order.
    const CuratedSection editorsPick{"editors-pick", "Vividra's Pick", "Curated selection of the finest wallpapers",
                                     {"2", "3"}};
    EXPECT_EQ(model->curatedSections(), (CuratedSectionList{editorsPick}));
    const HomeRailContent* rail = railNamed(*model, "curated:editors-pick");
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->title, "Vividra's Pick");
    EXPECT_EQ(test::wallpaperKeys(rail->items), (std::vector<std::int64_t>{2, 3}));

    // A delivery manifest with no sections does not replace the editors' pick.
    model->setDeliveryManifest(manifestWithSections({}));
    model->rebuildCuratedSections();
    EXPECT_EQ(model->curatedSections(), (CuratedSectionList{editorsPick})) << "an empty list falls back";

    const CuratedSection delivered{"night", "Night", std::nullopt, {"1"}};
    // Once the delivery manifest has sections, they replace the editors' pick entirely.
    model->setDeliveryManifest(manifestWithSections({delivered}));
    model->rebuildCuratedSections();
    EXPECT_EQ(model->curatedSections(), (CuratedSectionList{delivered}));
}

TEST(AppModelHomeTest, AnEditorsPickKeepsItsOwnSubtitleAndAnEmptyOneGivesNoSection) {
    ModelFixture fixture;
    fixture.resources.write("home.json", homeDocument({}, {wallpaperRecord(1, "Aurora")}, "Hand-picked"));
    EXPECT_EQ(fixture.makeModel()->curatedSections().at(0).subtitle, "Hand-picked");

    // An empty pick yields no section, and therefore no rail starting with "curated:".
    fixture.resources.write("home.json", homeDocument({}, {}));
    const auto model = fixture.makeModel();
    EXPECT_TRUE(model->curatedSections().empty());
    for (const auto& id : railIDs(model->homeRails())) EXPECT_FALSE(id.starts_with("curated:")) << id;
}

TEST(AppModelHomeTest, RailsTakeTheirItemsByTheirOwnLimits) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalogue(40));
    const auto model = fixture.makeModel();
    CuratedSection section{"big", "Big", "Thirty ids", {}};
    // Every third index (0, 3, 6, …) gives an id like "91000" that is not in the 40-record
    // catalogue; the rest give index+1. The known ids are therefore 2, 3, 5, 6, 8, 9, … and the
    // first 15 of them end at 23.
    for (int index = 0; index < 30; ++index) {
        section.wallpaperIDs.push_back(index % 3 == 0 ? "9" + std::to_string(1000 + index) : std::to_string(index + 1));
    }
    model->setDeliveryManifest(manifestWithSections({section}));
    model->rebuildCuratedSections();

    PersistentState next = model->state();
    // History holds "500" to "514" (unknown) followed by "15" to "19" (known).
    for (int index = 0; index < 20; ++index) next.history.push_back(std::to_string(index < 15 ? 500 + index : index));
    next.recordFavorite("4");
    // "777" is not in the catalogue, so the saved rail shows only wallpaper 4.
    next.recordFavorite("777");
    model->setState(next);

    EXPECT_EQ(railIDs(model->homeRails()),
              (std::vector<std::string>{"saved", "curated:big", "fresh", "popular", "categories"}))
        << "the first 15 history ids match nothing, so the recent rail is left out";
    const HomeRailContent* curated = railNamed(*model, "curated:big");
    ASSERT_NE(curated, nullptr);
    EXPECT_EQ(curated->subtitle, "Thirty ids");
    ASSERT_EQ(curated->items.size(), 15u) << "unknown ids are skipped before the first 15 are kept";
    EXPECT_EQ(curated->items.front().key, 2);
    EXPECT_EQ(curated->items.back().key, 23);

    const HomeRailContent* saved = railNamed(*model, "saved");
    EXPECT_EQ(saved->title, "Recently Saved");
    EXPECT_EQ(saved->librarySection, LibrarySection::saved);
    EXPECT_EQ(test::wallpaperKeys(saved->items), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(railNamed(*model, "fresh")->items, model->freshWallpapers());
    EXPECT_EQ(railNamed(*model, "popular")->title, "Most Downloaded");
    // The categories rail always has an empty items list.
    EXPECT_TRUE(railNamed(*model, "categories")->items.empty());
}

TEST(AppModelHomeTest, AnEmptyCatalogueKeepsOnlyTheCategoriesRail) {
    ModelFixture fixture;
    // With no catalogue, every content rail is empty and dropped; only categories remains.
    fixture.setCatalog({});
    const auto model = fixture.makeModel();
    ASSERT_EQ(model->homeRails().size(), 1u);
    EXPECT_EQ(model->homeRails()[0].title, "Categories");
    EXPECT_EQ(model->homeRails()[0].subtitle, "Browse wallpapers by category");
}

TEST(AppModelHomeTest, HiddenRailsLeaveTheHomePageButNotTheSettingsList) {
    ModelFixture fixture;
    fixture.resources.write("home.json", homeDocument({}, {wallpaperRecord(1, "Aurora")}));
    const auto model = fixture.makeModel();
    PersistentState next = model->state();
    // The recent entry gives the recent rail something to show; no favourites means the saved rail
    // is absent.
    next.recordRecent("1");
    next.homeRailOrder = {"popular", "recent"};
    model->setState(next);
    // Rails missing from the saved order follow their nearest predecessor of the default order.
    const std::vector<std::string> shown{"popular", "categories", "recent", "curated:editors-pick", "fresh"};
    ASSERT_EQ(railIDs(model->homeRails()), shown);

    // The spy counts homeRails change notifications: hiding one rail must send exactly one.
    const auto rails = spyOn(*model, "homeRails");
    model->setRail(HomeRail::recentlyUsed(), false);
    EXPECT_EQ(railIDs(model->homeRails()),
              (std::vector<std::string>{"popular", "categories", "curated:editors-pick", "fresh"}));
    EXPECT_EQ(rails->count(), 1);
    EXPECT_EQ(ModelFixture::repositoryState(*model).hiddenHomeRails, (std::set<std::string>{"recent"}));
    // The settings list keeps both the hidden recent rail and the empty saved rail, but categories
    // is not customizable.
    EXPECT_EQ(railIDs(model->customizableRails()),
              (std::vector<std::string>{"popular", "recent", "saved", "curated:editors-pick", "fresh"}));
    EXPECT_EQ(model->customizableRails()[3].title, "Vividra's Pick");

    SaveCounter saves;
    saves.install(*model);
    model->setRail(HomeRail::recentlyUsed(), true);
    // Showing a rail that is already shown changes nothing, yet still counts as a save step.
    model->setRail(HomeRail::recentlyUsed(), true);
    EXPECT_EQ(saves.steps, 2) << "showing a shown rail still runs the save step";
    EXPECT_EQ(railIDs(model->homeRails()), shown);
}

TEST(AppModelHomeTest, MovesSwapWithinTheCustomizableRailsAndIgnoreTheEnds) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    SaveCounter saves;
    saves.install(*model);
    const std::vector<std::string> initial{"recent", "saved", "fresh", "popular"};
    ASSERT_EQ(railIDs(model->customizableRails()), initial);

    struct Move {
        HomeRail rail;
        int offset;
    };
    // Each move is refused: the first rail moving up, the last moving down, an offset past the
    // end, a rail that is not customizable, and an unknown curated rail.
    for (const auto& [rail, offset] : {Move{HomeRail::recentlyUsed(), -1}, Move{HomeRail::popular(), 1},
                                       Move{HomeRail::recentlySaved(), 5}, Move{HomeRail::categories(), 1},
                                       Move{HomeRail::curated("gone"), -1}}) {
        model->moveRail(rail, offset);
        EXPECT_EQ(railIDs(model->customizableRails()), initial) << rail.id() << " by " << offset;
    }
    EXPECT_EQ(saves.steps, 0) << "a refused move saves nothing";

    // Saved at index 1 moved by 2 trades places with popular at index 3.
    model->moveRail(HomeRail::recentlySaved(), 2);
    const std::vector<std::string> swapped{"recent", "popular", "fresh", "saved"};
    EXPECT_EQ(railIDs(model->customizableRails()), swapped) << "two places swaps, it does not shift";
    EXPECT_EQ(model->state().homeRailOrder, swapped);
    EXPECT_EQ(ModelFixture::repositoryState(*model).homeRailOrder, swapped);
    EXPECT_EQ(saves.steps, 1);
    // The home page shows fewer rails than the customizable list holds here.
    EXPECT_EQ(railIDs(model->homeRails()), (std::vector<std::string>{"popular", "categories", "fresh"}));
}

TEST(AppModelHomeTest, HeadingActionsOpenTheSectionOrOrderTheyStandFor) {
    ModelFixture fixture;
    auto model = fixture.makeModel();
    CatalogQuery narrowed;
    narrowed.text = "aurora";
    narrowed.category = 1;
    narrowed.monochrome = true;
    narrowed.sort = WallpaperSort::title;
    model->setQuery(narrowed);

    // The recent rail's library section decides that its action opens the library on that section.
    HomeRailContent recent{HomeRail::recentlyUsed(), "", "", {}, LibrarySection::recent};
    const auto openRecent = model->headingAction(recent);
    ASSERT_TRUE(openRecent);
    openRecent();
    EXPECT_EQ(model->librarySection(), LibrarySection::recent);
    EXPECT_EQ(model->page(), Page::library);

    // Popular and fresh open explore with a fresh query whose only setting is the matching sort;
    // the narrowed text, category and monochrome flag are dropped.
    for (const auto& [rail, sort] : {std::pair{HomeRail::popular(), WallpaperSort::popular},
                                     std::pair{HomeRail::fresh(), WallpaperSort::latest}}) {
        model->setQuery(narrowed);
        const auto action = model->headingAction(HomeRailContent{rail, "", "", {}, std::nullopt});
        ASSERT_TRUE(action) << rail.id();
        action();
        CatalogQuery expected;
        expected.sort = sort;
        EXPECT_EQ(model->query(), expected) << rail.id();
        EXPECT_EQ(model->page(), Page::explore);
    }
    // Categories and curated rails have no heading action.
    EXPECT_FALSE(model->headingAction(HomeRailContent{HomeRail::categories(), "", "", {}, std::nullopt}));
    EXPECT_FALSE(model->headingAction(HomeRailContent{HomeRail::curated("x"), "", "", {}, std::nullopt}));

    // The action is taken before the model is destroyed, so calling it afterwards tests that it no
    // longer reaches the model.
    const auto late = model->headingAction(recent);
    model.reset();
    late();  // the model is gone: nothing happens
}

TEST(AppModelHomeTest, TheCarouselComesFromTheHomeDocumentElseTheCatalogue) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalogue(10));
    auto model = fixture.makeModel();
    // Without home.json the carousel takes the first 8 catalogue wallpapers.
    EXPECT_EQ(test::wallpaperKeys(model->heroWallpapers()), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // An index of 10 wraps around the 8 entries to index 2, which is key 3.
    model->setHeroIndex(10);
    EXPECT_EQ(model->hero()->key, 3);
    model->setHeroIndex(-1);
    EXPECT_EQ(model->hero()->key, 8) << "a negative index wraps instead of reading before the list";

    // A home document with an empty hero list gives no carousel, even though the catalogue has 10
    // wallpapers.
    fixture.resources.write("home.json", homeDocument({}, {}));
    model = fixture.makeModel();
    EXPECT_TRUE(model->heroWallpapers().empty());
    EXPECT_FALSE(model->hero()) << "an empty carousel has no hero even with a catalogue";

    fixture.resources.write("home.json", homeDocument({wallpaperRecord(99, "Hero")}, {}));
    model = fixture.makeModel();
    EXPECT_EQ(model->hero()->title, "Hero") << "carousel entries need not be in the catalogue";
}

TEST(AppModelHomeTest, TheActiveTitleNamesTheAssignedWallpaper) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    EXPECT_EQ(model->activeTitle(), "No active wallpaper");
    PersistentState next = model->state();
    // Only display-1 counts: its id "404" matches no wallpaper, so the known wallpaper on
    // display-2 is ignored.
    next.assignments = {{"display-2", "1"}, {"display-1", "404"}};
    model->setState(next);
    EXPECT_EQ(model->activeTitle(), "No active wallpaper") << "the first display's wallpaper is unknown";
    // Display-1 now holds id 2, titled "Beach" in the fixture's default catalogue.
    next.assignments = {{"display-2", "404"}, {"display-1", "2"}};
    model->setState(next);
    EXPECT_EQ(model->activeTitle(), "Beach");
}
