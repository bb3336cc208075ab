// The settings window's computed texts: the version line from the Info.plist values (a
// value of another type counts as absent), the update row's texts, the Home Page card's
// rows with their symbols, subtitles, switches and move buttons, the Downloads card's
// texts and the library folder it opens, and the reclaim confirmation's texts.
#include <gtest/gtest.h>

#include "Skyloom/Views/Settings/SettingsRules.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

using namespace vividra;

// versionText reads three keys and uses each only when it has its own JSON type: strings for the
// two version keys and a boolean for SkyloomPreviewMode. Otherwise the fallbacks "1.0.0",
// "development" and the label "Build" apply. For example, the case with 1.4, 212 and the string
// "true" falls back on all three. An empty CFBundleVersion is still a string, so the line ends in
// "Build ". An array has no keys and gives the full fallback.
TEST(SettingsRulesTest, TheVersionLineReadsTheInfoPlistValuesOfTheirOwnTypeOnly) {
    const struct {
        Json info;
        std::string expected;
    } cases[] = {
        {Json::object(), "Version 1.0.0 \u00B7 Build development"},
        {Json{{"SkyloomPreviewMode", true}}, "Version 1.0.0 \u00B7 Review development"},
        {Json{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}}, "Version 1.4 \u00B7 Build 212"},
        {Json{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}, {"SkyloomPreviewMode", true}},
         "Version 1.4 \u00B7 Review 212"},
        {Json{{"CFBundleShortVersionString", 1.4}, {"CFBundleVersion", 212}, {"SkyloomPreviewMode", "true"}},
         "Version 1.0.0 \u00B7 Build development"},
        {Json{{"SkyloomPreviewMode", false}, {"CFBundleVersion", ""}}, "Version 1.0.0 \u00B7 Build "},
        {Json::array(), "Version 1.0.0 \u00B7 Build development"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(settingsView::versionText(example.info), example.expected) << example.info.dump();
}

// The release starts without notes, so the subtitle is a generic sentence. Once notes is assigned,
// even an empty string replaces that sentence verbatim.
TEST(SettingsRulesTest, TheUpdateRowShowsTheVersionAndTheNotesEvenWhenEmpty) {
    AppUpdateFeed::Release release{.version = "2.4.1",
                                   .build = 241,
                                   .minimumSystemVersion = "1.0",
                                   .url = *Url::parse("https://downloads.vividra.example/Vividra.tar.gz")};
    EXPECT_EQ(generalCard::updateTitle(release), "Version 2.4.1 is available");
    EXPECT_EQ(generalCard::updateSubtitle(release), "A newer version of Vividra has been released");
    release.notes = "";
    EXPECT_EQ(generalCard::updateSubtitle(release), "");
    release.notes = "Faster posters.";
    EXPECT_EQ(generalCard::updateSubtitle(release), "Faster posters.");
}

TEST(SettingsRulesTest, HomePageRowsFollowTheRailsWithTheirLookSwitchesAndEnds) {
    // The rows keep this order, take their titles from the pairs, and take their ids from the rail
    // kind. For example, curated("picks") becomes "curated:picks".
    const std::vector<CustomizableRail> rails{
        {HomeRail::recentlyUsed(), "Jump Back In"},   {HomeRail::recentlySaved(), "Recently Saved"},
        {HomeRail::curated("picks"), "Studio Picks"}, {HomeRail::fresh(), "New Arrivals"},
        {HomeRail::popular(), "Most Downloaded"},
    };
    // The second argument lists hidden ids. "saved" hides the second row, and "categories" matches
    // no rail, so there are still five rows.
    const auto rows = homePageCard::rows(rails, {"saved", "categories"});
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        std::string id, title, symbol, subtitle;
        bool shown, up, down;
    } expected[] = {
        {"recent", "Jump Back In", "clock.arrow.circlepath",
         "Wallpapers you have used, newest first. Hidden until you have used one.", true, false, true},
        {"saved", "Recently Saved", "heart", "Wallpapers you saved, newest first. Hidden until you save one.", false,
         true, true},
        {"curated:picks", "Studio Picks", "sparkles", "A row chosen by Vividra and updated with the collection", true,
         true, true},
        {"fresh", "New Arrivals", "wand.and.stars", "The most recently added wallpapers", true, true, true},
        {"popular", "Most Downloaded", "arrow.down.circle", "The most downloaded wallpapers in the collection", true,
         true, false},
    };
    // canMoveUp is false only for the first row and canMoveDown only for the last. shown is false
    // only for a listed id.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        const auto& want = expected[index];
        EXPECT_EQ(row.railId, want.id);
        EXPECT_EQ(row.title, want.title);
        EXPECT_EQ(row.symbol, want.symbol) << want.id;
        EXPECT_EQ(row.subtitle, want.subtitle) << want.id;
        EXPECT_EQ(row.shown, want.shown) << want.id;
        EXPECT_EQ(row.canMoveUp, want.up) << want.id;
        EXPECT_EQ(row.canMoveDown, want.down) << want.id;
    }
    // A negative step reads "up", a positive one "down", with the title inserted.
    EXPECT_EQ(homePageCard::moveLabel("Most Downloaded", -1), "Move Most Downloaded up");
    EXPECT_EQ(homePageCard::moveLabel("Jump Back In", 1), "Move Jump Back In down");

    // A lone rail is both first and last, so neither move is offered.
    const auto single = homePageCard::rows({{HomeRail::fresh(), "New Arrivals"}}, {});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_FALSE(single[0].canMoveUp);
    EXPECT_FALSE(single[0].canMoveDown);
}

// Sizes here use decimal units: 1,200,000,000 bytes reads "1.2 GB" and 2,000,000 reads "2 MB".
// reclaimText switches to the plural above one and leaves 1500 ungrouped, whereas offlineText
// groups digits by the locale: a comma in US English, a period in German.
TEST(SettingsRulesTest, DownloadsTextsCountPlainlyOrByTheLocale) {
    EXPECT_EQ(downloadsCard::reclaimText(0, 0), "Nothing to remove \u2014 every download is saved or in use");
    EXPECT_EQ(downloadsCard::reclaimText(1, 1'200'000'000), "1.2 GB in 1 wallpaper you have not saved");
    EXPECT_EQ(downloadsCard::reclaimText(1500, 2'000'000), "2 MB in 1500 wallpapers you have not saved");
    EXPECT_EQ(downloadsCard::cacheText(0), "Zero KB \u00B7 previews limited to 512 MB");
    EXPECT_EQ(downloadsCard::offlineText(1500, 12000, QLocale(QLocale::English, QLocale::UnitedStates)),
              "1,500 of 12,000 originals available");
    EXPECT_EQ(downloadsCard::offlineText(1500, 12000, QLocale(QLocale::German, QLocale::Germany)),
              "1.500 of 12.000 originals available");
    // A limit of zero bytes means no limit.
    EXPECT_EQ(downloadsCard::limitLabel(0), "No limit");
    EXPECT_EQ(downloadsCard::limitLabel(7'500'000'000), "7.5 GB");
    EXPECT_EQ(reclaimDialog::title(1), "Remove 1 downloaded wallpaper?");
    EXPECT_EQ(reclaimDialog::title(3), "Remove 3 downloaded wallpapers?");
    // Here the size shows two decimals: 1,234,000,000 bytes gives "1.23 GB".
    EXPECT_EQ(reclaimDialog::confirmation(1'234'000'000), "Remove and free 1.23 GB");
}

// openableLibrary returns the path only when it is absolute and names an existing directory. A
// missing value, a regular file, a missing entry and a relative path all give an empty result.
// libraryText shows the path text unchanged, even for one that does not exist.
TEST(SettingsRulesTest, TheLibraryOpensOnlyAsAnExistingFolder) {
    const test::TempDir folder;
    folder.write("notes.txt", "x");
    EXPECT_EQ(downloadsCard::openableLibrary(folder.path().string()), folder.path());
    EXPECT_FALSE(downloadsCard::openableLibrary(std::nullopt));
    EXPECT_FALSE(downloadsCard::openableLibrary((folder / "notes.txt").string())) << "a file";
    EXPECT_FALSE(downloadsCard::openableLibrary((folder / "gone").string()));
    EXPECT_FALSE(downloadsCard::openableLibrary("relative/folder"));
    EXPECT_EQ(downloadsCard::libraryText("/media/library"), "/media/library");
}

}  // namespace
