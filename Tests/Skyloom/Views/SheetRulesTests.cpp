// The rules of the playlist sheets and the picker: the interval labels and their places
// among the choices, the name check, the playlist "Create" stores, the picker's card click
// in both modes, and a grid of its own column minimum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Skyloom/Views/Controls/CardRules.hpp"
#include "Skyloom/Views/Playlists/SheetRules.hpp"

using namespace vividra;

// Below a minute, the seconds are floored, so 59.9 reads "59 seconds". From 60 the label is in
// whole minutes and says "1 minute" up to 119. From an hour up to just under a day, every value
// reads "1 hour" (7200 and 86399 included). A day reads "1 day", and NaN reads "0 seconds".
TEST(PlaylistIntervalTest, LabelsFollowOneRule) {
    struct Case {
        double seconds;
        const char* label;
    };
    for (const Case& c : {Case{10, "10 seconds"}, Case{1, "1 second"}, Case{59.9, "59 seconds"}, Case{60, "1 minute"},
                          Case{119, "1 minute"}, Case{120, "2 minutes"}, Case{300, "5 minutes"},
                          Case{900, "15 minutes"}, Case{1800, "30 minutes"}, Case{3599, "59 minutes"},
                          Case{3600, "1 hour"}, Case{7200, "1 hour"}, Case{86399, "1 hour"}, Case{86400, "1 day"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "0 seconds"}})
        EXPECT_EQ(playlistInterval::label(c.seconds), c.label) << c.seconds;

    // The create sheet's six choices run from a minute to a day. The editor's seven put 10 seconds
    // first, which moves every other choice one place on, so a day ends up at index 6.
    SheetRules rules;
    QStringList create;
    for (const QVariant& choice : rules.intervalChoices(false)) create << choice.toMap()["label"].toString();
    EXPECT_EQ(create, (QStringList{"1 minute", "5 minutes", "15 minutes", "30 minutes", "1 hour", "1 day"}));
    const QVariantList editor = rules.intervalChoices(true);
    ASSERT_EQ(editor.size(), 7);
    EXPECT_EQ(editor[0].toMap()["label"].toString(), "10 seconds");
    EXPECT_EQ(editor[6].toMap()["seconds"].toDouble(), 86400);
}

// The index is found only by an exact match. 300 sits at 1 among the create choices and at 2 in
// the editor. 10 has no place in the create list, while 45, 299.5 and NaN match nothing in either
// list and give -1.
TEST(PlaylistIntervalTest, AnIntervalOutsideTheChoicesHasNoPlace) {
    struct Case {
        bool editor;
        double seconds;
        int index;
    };
    for (const Case& c : {Case{false, 300, 1}, Case{true, 300, 2}, Case{false, 10, -1}, Case{true, 10, 0},
                          Case{true, 86400, 6}, Case{false, 45, -1}, Case{true, 299.5, -1},
                          Case{true, std::numeric_limits<double>::quiet_NaN(), -1}})
        EXPECT_EQ(SheetRules().intervalIndex(c.editor, c.seconds), c.index) << c.editor << " " << c.seconds;
}

// No-break and em spaces trim away like ASCII whitespace, so they leave nothing. A single "." is
// enough to make a name count.
TEST(PlaylistSheetTest, ANameCountsOnlyWhenSomethingIsLeftOnceTrimmed) {
    for (const auto& [name, valid] : {std::pair{"", false}, {"   ", false}, {" \n\t ", false},
                                      {"\u00a0\u2003", false}, {"Focus", true}, {"  Rain  ", true}, {".", true}})
        EXPECT_EQ(playlistSheet::nameIsValid(name), valid) << '"' << name << '"';
}

// Two calls with the same name get different 36-character ids. Neither the name's spaces nor an
// interval as small as 5 is changed here.
TEST(PlaylistSheetTest, CreateStoresTheNameAsTypedWithNoWallpapersInOrder) {
    const WallpaperPlaylist first = playlistSheet::newPlaylist(" Focus ", 3600);
    const WallpaperPlaylist second = playlistSheet::newPlaylist(" Focus ", 5);
    EXPECT_EQ(first.name, " Focus ") << "the store trims, not the sheet";
    EXPECT_TRUE(first.wallpaperIDs.empty());
    EXPECT_EQ(first.interval, 3600);
    EXPECT_EQ(second.interval, 5) << "the store applies its own floor";
    EXPECT_FALSE(first.shuffle);
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_NE(first.id, second.id) << "each playlist has its own id";
}

// In single mode a click leaves exactly the clicked id, even a click on the one already chosen. In
// multiple mode a click adds an absent id and removes a present one, which can empty the set.
TEST(WallpaperPickerRulesTest, AClickReplacesOrToggles) {
    using Set = std::set<std::string>;
    struct Case {
        Set selected;
        const char* id;
        bool multiple;
        Set after;
    };
    for (const Case& c : {Case{{}, "1", false, {"1"}}, Case{{"1"}, "2", false, {"2"}}, Case{{"1"}, "1", false, {"1"}},
                          Case{{"1", "2"}, "3", false, {"3"}}, Case{{}, "1", true, {"1"}},
                          Case{{"1"}, "2", true, {"1", "2"}}, Case{{"1", "2"}, "1", true, {"2"}},
                          Case{{"1"}, "1", true, {}}})
        EXPECT_EQ(wallpaperPicker::clicked(c.selected, c.id, c.multiple), c.after) << c.id << " " << c.multiple;
    // The list form comes back in string order, not numeric order: adding "2" to {"9", "10"} gives
    // "10", "2", "9".
    EXPECT_EQ(SheetRules().clicked({"9", "10"}, "2", true), (QStringList{"10", "2", "9"}));
}

// n columns need 210n + 16(n - 1): 436 fits two, 435 only one, and 788 fits three since four would
// need 888. A width under 210 still gets one column. Each column takes an equal share of what the
// gaps leave, so 788 gives (788 - 32) / 3 = 252.
TEST(WallpaperPickerRulesTest, ThePickerGridFitsColumnsOf210With16Between) {
    for (const auto& [width, columns] : {std::pair{788.0, 3}, {209.0, 1}, {436.0, 2}, {435.0, 1}, {900.0, 4}}) {
        EXPECT_EQ(cardLayout::gridColumns(width, 210, 16), columns) << width;
        EXPECT_DOUBLE_EQ(cardLayout::gridColumnWidth(width, 210, 16), (width - 16 * (columns - 1)) / columns);
    }
}
