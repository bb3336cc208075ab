// The playlist editor's rules on the draft's ids (moving by position over every id,
// resolved or not; removing every occurrence; a result's click taking every occurrence out
// or appending), the title and when Save is offered; and the draft object that applies
// them, keeping what it does not touch, with the strip's rows changed one at a time.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "Skyloom/Model/ModelValues.hpp"
#include "Skyloom/Views/Playlists/PlaylistDraft.hpp"

using namespace vividra;
using Ids = playlistDraft::Ids;

// Each case gives the ids, an index, and the lists expected after moving that index one place
// earlier and one place later. For example, {"a","b","c"} at index 1 swaps with index 0 to give
// b,a,c, or with index 2 to give a,c,b. At either end, or outside the list (-1, or 2 in a two-id
// list), the list comes back unchanged.
TEST(PlaylistDraftTest, MovesSwapNeighboursByPositionAndStopAtTheEnds) {
    struct Case {
        Ids ids;
        int index;
        Ids earlier;
        Ids later;
    };
    // The last case has "a" twice. Moving index 1 moves "b" by its position, so moving it earlier
    // gives b,a,a and moving it later gives a,a,b, whichever copy of "a" it passes.
    for (const Case& c : {Case{{"a", "b", "c"}, 0, {"a", "b", "c"}, {"b", "a", "c"}},
                          Case{{"a", "b", "c"}, 1, {"b", "a", "c"}, {"a", "c", "b"}},
                          Case{{"a", "b", "c"}, 2, {"a", "c", "b"}, {"a", "b", "c"}},
                          Case{{"a"}, 0, {"a"}, {"a"}},
                          Case{{"a", "b"}, -1, {"a", "b"}, {"a", "b"}},
                          Case{{"a", "b"}, 2, {"a", "b"}, {"a", "b"}},
                          // An id that resolves to nothing still counts as a position.
                          Case{{"a", "gone", "c"}, 2, {"a", "c", "gone"}, {"a", "gone", "c"}},
                          Case{{"a", "b", "a"}, 1, {"b", "a", "a"}, {"a", "a", "b"}}}) {
        EXPECT_EQ(playlistDraft::movedEarlier(c.ids, c.index), c.earlier) << c.index;
        EXPECT_EQ(playlistDraft::movedLater(c.ids, c.index), c.later) << c.index;
    }
}

// removedEvery drops every copy of the id. toggled does the same when the id is present, and
// appends it when it is not. In {"a","b","a","c"}, "a" gives b,c either way. An absent "c" is left
// out by removal but appended by toggling.
TEST(PlaylistDraftTest, RemovingTakesEveryOccurrenceAndAClickTogglesAtTheEnd) {
    struct Case {
        Ids ids;
        const char* id;
        Ids removed;
        Ids toggled;
    };
    for (const Case& c : {Case{{"a", "b", "a", "c"}, "a", {"b", "c"}, {"b", "c"}},
                          Case{{"a", "b"}, "c", {"a", "b"}, {"a", "b", "c"}},
                          Case{{}, "a", {}, {"a"}},
                          Case{{"a"}, "a", {}, {}},
                          Case{{"b", "a", "c"}, "a", {"b", "c"}, {"b", "c"}}}) {
        EXPECT_EQ(playlistDraft::removedEvery(c.ids, c.id), c.removed) << c.id;
        EXPECT_EQ(playlistDraft::toggled(c.ids, c.id), c.toggled) << c.id;
    }
    // A second click does not restore the old place. {a,b} loses "a" to become {b}, then gets "a"
    // back after "b".
    EXPECT_EQ(playlistDraft::toggled(playlistDraft::toggled({"a", "b"}, "a"), "a"), (Ids{"b", "a"}))
        << "clicked again, it comes back at the end";
}

// The title turns only on whether the name is empty. Save needs a name that is not blank once
// trimmed, and at least one id. An id that resolves to nothing, such as "gone", still counts, and
// padding around a real name is allowed.
TEST(PlaylistDraftTest, TitleAndSaveFollowTheNameAndTheIds) {
    EXPECT_EQ(playlistDraft::title("Rain"), "Edit Playlist");
    EXPECT_EQ(playlistDraft::title(""), "Create Playlist");
    EXPECT_EQ(playlistDraft::title(" "), "Edit Playlist") << "a stored name, however blank";
    for (const auto& [name, ids, can] : {std::tuple{"Rain", Ids{"1"}, true}, std::tuple{"Rain", Ids{}, false},
                                         std::tuple{"  ", Ids{"1"}, false}, std::tuple{"", Ids{"1"}, false},
                                         std::tuple{" Rain ", Ids{"gone"}, true}})
        EXPECT_EQ(playlistDraft::canSave(name, ids), can) << '"' << name << '"' << ids.size();
}

TEST(PlaylistDraftTest, TheDraftKeepsWhatItDoesNotTouchAndAnnouncesItsChanges) {
    WallpaperPlaylist stored("6F1E0C6A-7A43-4B5B-9C55-0D3C2C7E9A01", "Rain", {}, 45, true);
    // The duplicate "2" is kept as loaded, so count() is 4, not 3.
    stored.wallpaperIDs = {"1", "2", "2", "3"};  // as a state file may hold them
    PlaylistDraft draft;
    draft.setInitial(QVariant::fromValue(PlaylistValue(stored)));
    EXPECT_EQ(draft.playlist(), stored) << "a copy as it is";
    EXPECT_EQ(draft.count(), 4);
    EXPECT_EQ(draft.title(), "Edit Playlist");

    // idsChanged and changed are counted apart, so edits to the ids can be told from whatever
    // changed reports.
    QSignalSpy ids(&draft, &PlaylistDraft::idsChanged);
    QSignalSpy changed(&draft, &PlaylistDraft::changed);
    // Index 0 cannot move earlier, so the ids stay the same and no idsChanged is sent.
    draft.moveEarlier(0);
    EXPECT_EQ(ids.count(), 0) << "nothing moved, nothing announced";
    // Removing "2" takes both copies, leaving 1,3. Toggling the absent "4" then appends it, which
    // makes two announcements in all.
    draft.remove("2");
    draft.toggle("4");
    EXPECT_EQ(draft.ids(), (QStringList{"1", "3", "4"}));
    EXPECT_EQ(ids.count(), 2);
    EXPECT_EQ(changed.count(), 0) << "Save stays offered";
    draft.setName("  ");
    EXPECT_FALSE(draft.canSave());
    // Name, interval and shuffle are set before every id is removed. The checks below show that
    // the stored id survives and that the name keeps its spaces.
    draft.setName(" Rain ");
    draft.setInterval(900);
    draft.setShuffle(false);
    for (const char* id : {"1", "3", "4"}) draft.remove(id);
    EXPECT_FALSE(draft.canSave()) << "an empty list";
    EXPECT_EQ(draft.playlist().id, stored.id);
    EXPECT_EQ(draft.playlist().name, " Rain ") << "trimmed only when stored";
    EXPECT_EQ(draft.playlist().interval, 900);
}

// Each cell holds a key, the wallpaper id, its position in the whole list and a flag. Only the
// final cell here has the flag set. The second "1" is given the key "1#1", so no two keys are the
// same, while its id stays "1".
TEST(PlaylistDraftTest, StripCellsAreKeyedByIdWithTheirPlaceInTheWholeList) {
    using Cell = playlistDraft::StripCell;
    const std::vector<Cell> cells = playlistDraft::stripCells({"1", "gone", "2", "1"});
    EXPECT_EQ(cells, (std::vector<Cell>{{"1", "1", 0, false}, {"gone", "gone", 1, false}, {"2", "2", 2, false},
                                        {"1#1", "1", 3, true}}))
        << "an unresolved id keeps its place; a repeat gets a key of its own";
    EXPECT_TRUE(playlistDraft::stripCells({}).empty());
}

// The 500 ids run "1" to "500". The tester aborts on any breach of the item-model contract, and
// the spies count each kind of structural signal, so a change that rebuilt the model would show
// up.
TEST(PlaylistDraftTest, AChangeTouchesOnlyTheStripRowsItMoves) {
    PlaylistDraft draft;
    Ids ids;
    for (int id = 1; id <= 500; ++id) ids.push_back(std::to_string(id));
    draft.setInitial(QVariant::fromValue(PlaylistValue(WallpaperPlaylist("6F1E0C6A-7A43-4B5B-9C55-0D3C2C7E9A01", "Big", ids, 300, false))));
    QAbstractItemModel& cells = *draft.cells();
    QAbstractItemModelTester tester(&cells, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(cells.rowCount(), 500);
    QSignalSpy inserted(&cells, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&cells, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&cells, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&cells, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&cells, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&cells, &QAbstractItemModel::dataChanged);
    // Looks up a role by its name through roleNames(), so the test does not depend on role
    // numbers.
    const auto role = [&](int row, const QByteArray& name) {
        return cells.data(cells.index(row, 0), cells.roleNames().key(name));
    };

    // "501" is absent, so toggling appends row 500. The single dataChanged is for row 499, whose
    // "last" turns false.
    draft.toggle("501");  // a result's click appends one row; the old last stops being last
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(role(500, "wallpaperId").toString(), "501");
    EXPECT_TRUE(role(500, "last").toBool());
    EXPECT_FALSE(role(499, "last").toBool());

    changed.clear();
    // Rows 10 and 11 (ids "11" and "12") swap places. That is one rowsMoved, plus a dataChanged
    // for each row because both position values change.
    draft.moveLater(10);  // one row moves, the two swapped rows change their positions
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(role(10, "wallpaperId").toString(), "12");
    EXPECT_EQ(role(11, "position").toInt(), 11);

    changed.clear();
    // "501" is present now, so toggling removes row 500. Row 499 becomes last again, which is the
    // single dataChanged.
    draft.toggle("501");  // out again: one row goes
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(changed.count(), 1) << "only the new last row";
    EXPECT_EQ(cells.rowCount(), 500);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count() + layout.count(), 0) << "never rebuilt as a whole";
}
