// Favourites and playlists: toggling a favourite, saving, deleting and extending a
// playlist, starting one and advancing it, with real applies over fake displays.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/SeededModelTest.hpp"

using namespace vividra;

namespace {

// Fixed ids let a playlist built inside a test match a stored one by id; position in
// saved.playlists, not the id, decides order.
const std::string mixPlaylistID = "6C2A2E1E-1111-4A4A-8B8B-000000000001";
const std::string otherID = "6C2A2E1E-1111-4A4A-8B8B-000000000002";

// Builds a playlist with interval 60 and no shuffle by default; the constructor takes interval
// before shuffle, the reverse of this helper's parameters.
WallpaperPlaylist playlist(const std::string& id, const std::string& name, std::vector<std::string> ids,
                           bool shuffle = false, double interval = 60) {
    return WallpaperPlaylist(id, name, std::move(ids), interval, shuffle);
}

// Reads the "wallpapers_saved" counter, taking 0 when it was never set, so a fresh model needs no
// special case.
std::int64_t saves(const AppModel& model) {
    const auto& counters = model.state().telemetryCounters;
    const auto found = counters.find("wallpapers_saved");
    return found == counters.end() ? 0 : found->second;
}

// The tests use saved, fixture, makeModel, find, settle, shown and applies, all from the base
// class.
class AppModelPlaylistTest : public test::SeededModelTest {};

}  // namespace

TEST_F(AppModelPlaylistTest, AFavouriteTogglesAndCountsOnlyWhenAdded) {
    const auto model = makeModel();
    // Toggling 12 and then 11 gives the history ["11", "12"]: each new favourite goes to the
    // front, while favorites itself is a set.
    model->toggleFavorite(find(*model, "12"));
    model->toggleFavorite(find(*model, "11"));
    EXPECT_EQ(model->state().favorites, (std::set<std::string>{"11", "12"}));
    EXPECT_EQ(model->state().favoriteHistory, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(saves(*model), 2);

    // Removing takes the id out of both the set and the history, and the counter stays at 2.
    model->toggleFavorite(find(*model, "11"));
    EXPECT_EQ(model->state().favorites, (std::set<std::string>{"12"}));
    EXPECT_EQ(model->state().favoriteHistory, (std::vector<std::string>{"12"}));
    EXPECT_EQ(saves(*model), 2) << "removing counts nothing";

    // Adding 11 again puts it back at the front of the history and raises the counter from 2 to 3.
    model->toggleFavorite(find(*model, "11"));
    EXPECT_EQ(model->state().favoriteHistory.front(), "11");
    EXPECT_EQ(saves(*model), 3) << "saving it again counts again";
    EXPECT_EQ(test::ModelFixture::repositoryState(*model).favorites, model->state().favorites);
}

TEST_F(AppModelPlaylistTest, SavingTrimsTheNameRaisesTheIntervalAndKeepsThePosition) {
    // Two stored playlists let the test check that the edited one keeps first place while the
    // other stays second.
    saved.playlists = {playlist(mixPlaylistID, "Mix", {"11"}), playlist(otherID, "Other", {"12"})};
    const auto model = makeModel();
    // Saving trims spaces, newlines, tabs and a non-breaking space, and raises an interval below
    // 10 to 10: both 3 and 9.5 become 10.0, while 60 is kept.
    const struct {
        std::string name;
        double interval;
        std::string storedName;
        double storedInterval;
    } cases[] = {
        {"  Evening\n", 3, "Evening", 10.0},
        {"Evening", 60, "Evening", 60.0},
        {"\u00a0Nuit\t", 9.5, "Nuit", 10.0},
    };
    for (const auto& c : cases) {
        // The editor is opened before each save, so each case can check that saving closes it.
        model->setEditingPlaylist(playlist(mixPlaylistID, "Mix", {"11"}));
        WallpaperPlaylist edited = playlist(mixPlaylistID, "Mix", {"11", "13"});
        edited.name = c.name;
        edited.interval = c.interval;
        model->savePlaylist(edited);
        ASSERT_EQ(model->state().playlists.size(), 2u);
        const WallpaperPlaylist& stored = model->state().playlists.front();
        EXPECT_EQ(stored.id, mixPlaylistID) << "an edited playlist keeps its place";
        EXPECT_EQ(stored.name, c.storedName);
        EXPECT_EQ(stored.interval, c.storedInterval);
        EXPECT_EQ(stored.wallpaperIDs, (std::vector<std::string>{"11", "13"}));
        EXPECT_FALSE(model->editingPlaylist()) << "saving closes the editor";
    }

    // A playlist with a new id goes last.
    const std::string newID = "6C2A2E1E-1111-4A4A-8B8B-000000000003";
    // A playlist with a new id is appended, so the list grows from 2 to 3 with it last.
    model->savePlaylist(playlist(newID, "New", {}));
    ASSERT_EQ(model->state().playlists.size(), 3u);
    EXPECT_EQ(model->state().playlists.back().id, newID);
    EXPECT_EQ(test::ModelFixture::repositoryState(*model).playlists, model->state().playlists);

    // A blank name stores nothing and leaves the editor open, without a message.
    const PersistentState before = model->state();
    model->setEditingPlaylist(playlist(mixPlaylistID, "Mix", {"11"}));
    model->savePlaylist(playlist(mixPlaylistID, " \n\t ", {"12"}));
    EXPECT_EQ(model->state(), before);
    EXPECT_TRUE(model->editingPlaylist());
    EXPECT_FALSE(model->message());
}

TEST_F(AppModelPlaylistTest, AddingAppendsOnceConfirmsAndClosesTheEditor) {
    saved.playlists = {playlist(mixPlaylistID, "Mix", {"11"})};
    const auto model = makeModel();
    model->setEditingPlaylist(model->state().playlists.front());
    // Adding while the editor is open closes the editor, and the new id goes after "11".
    model->addToPlaylist(find(*model, "12"), model->state().playlists.front());
    EXPECT_EQ(model->state().playlists.front().wallpaperIDs, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(model->toast(), "Added to Mix");
    EXPECT_FALSE(model->editingPlaylist());

    // Already in it: the list stays as it is, the toast still confirms (with the name as passed).
    WallpaperPlaylist renamed = model->state().playlists.front();
    renamed.name = " Mix ";
    // The stored playlist is found by id, so the renamed copy's name appears only in the toast and
    // the stored name stays "Mix".
    model->addToPlaylist(find(*model, "11"), renamed);
    EXPECT_EQ(model->state().playlists.front().wallpaperIDs, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(model->state().playlists.front().name, "Mix");
    EXPECT_EQ(model->toast(), "Added to  Mix ");
}

TEST_F(AppModelPlaylistTest, StartingAppliesTheFirstListedWallpaperAndCountsDown) {
    // The playlist is shuffled with interval 30, and the automation is dayNight beforehand, so
    // starting must switch the mode to playlist.
    saved.playlists = {playlist(mixPlaylistID, "Shuffled", {"12", "11", "13"}, true, 30)};
    saved.automation = AutomationMode::dayNight;
    const auto model = makeModel();
    model->startPlaylist(model->state().playlists.front());
    EXPECT_EQ(model->applyingID(), "12") << "a shuffled playlist starts with its first listed wallpaper too";
    EXPECT_EQ(model->state().automation, AutomationMode::playlist);
    EXPECT_EQ(model->state().activePlaylist, mixPlaylistID);
    EXPECT_EQ(model->lastScheduledID(), "12");
    // The countdown is taken from the fake clock: it becomes now + 30.
    EXPECT_EQ(model->nextPlaylistDate(), fixture.clock.now() + 30);
    EXPECT_EQ(model->automationInterval(), 2.0);
    // settle lets the apply finish over the fake displays; the mode is still playlist afterwards.
    settle(*model);
    EXPECT_EQ(shown(*model), "12");
    EXPECT_EQ(model->state().automation, AutomationMode::playlist) << "an automatic apply keeps the playlist";

    // Saving the playing playlist restarts its countdown with the new interval.
    fixture.clock.advance(20);
    WallpaperPlaylist slower = model->state().playlists.front();
    slower.interval = 300;
    model->savePlaylist(slower);
    EXPECT_EQ(model->nextPlaylistDate(), fixture.clock.now() + 300);
}

TEST_F(AppModelPlaylistTest, APlaylistWithoutAKnownFirstWallpaperDoesNotStart) {
    saved.automation = AutomationMode::dayNight;
    const auto model = makeModel();
    // An empty list and a list whose first id "999" is unknown are both refused, even though "11"
    // follows, because only the first listed wallpaper is tried.
    for (const WallpaperPlaylist& unplayable : {playlist(mixPlaylistID, "Empty", {}), playlist(mixPlaylistID, "Gone", {"999", "11"})}) {
        model->setMessage(std::nullopt);
        model->startPlaylist(unplayable);
        ASSERT_TRUE(model->message()) << unplayable.name;
        EXPECT_EQ(model->message()->title, "Add wallpapers first");
        EXPECT_EQ(model->message()->detail, "Choose at least one wallpaper before playing this playlist.");
        // A refused start leaves dayNight running, with no active playlist and nothing being
        // applied.
        EXPECT_EQ(model->state().automation, AutomationMode::dayNight) << "the running automation keeps running";
        EXPECT_FALSE(model->state().activePlaylist);
        EXPECT_FALSE(model->applyingID());
    }
}

TEST_F(AppModelPlaylistTest, DeletingStopsTheAutomationOnlyForThePlayingPlaylist) {
    saved.playlists = {playlist(mixPlaylistID, "Mix", {"11"}), playlist(otherID, "Other", {"12"})};
    saved.automation = AutomationMode::playlist;
    saved.activePlaylist = mixPlaylistID;
    const auto model = makeModel();

    // Deleting matches by id, so the empty wallpaper list passed here does not matter; removing a
    // playlist that is not playing leaves the automation as it was.
    model->deletePlaylist(playlist(otherID, "Other", {}));
    EXPECT_EQ(model->state().playlists.size(), 1u);
    EXPECT_EQ(model->state().automation, AutomationMode::playlist);
    EXPECT_EQ(model->state().activePlaylist, mixPlaylistID);

    // Deleting the playing playlist sets the automation to none, clears the active id, stops the
    // timer and saves that state.
    model->deletePlaylist(playlist(mixPlaylistID, "Mix", {}));
    EXPECT_TRUE(model->state().playlists.empty());
    EXPECT_EQ(model->state().automation, AutomationMode::none);
    EXPECT_FALSE(model->state().activePlaylist);
    EXPECT_FALSE(model->hasAutomationTimer());
    EXPECT_EQ(test::ModelFixture::repositoryState(*model), model->state());
}

TEST_F(AppModelPlaylistTest, AdvancingFollowsTheListAndWrapsAround) {
    // The second playlist, shuffled with a single wallpaper, is used at the end to check that
    // every advance still applies it.
    saved.playlists = {playlist(mixPlaylistID, "Mix", {"11", "12"}), playlist(otherID, "Solo", {"13"}, true)};
    const auto model = makeModel();

    // In order: the first, the second, the first again.
    model->startPlaylist(model->state().playlists.front());
    settle(*model);
    std::vector<std::string> played{shown(*model)};
    // Each advance after 60 seconds resets the countdown to now + 60 and moves one step: 11, then
    // 12, then back to 11 after the end of the list.
    for (int step = 0; step < 2; ++step) {
        fixture.clock.advance(60);
        model->nextWallpaper();
        EXPECT_EQ(model->nextPlaylistDate(), fixture.clock.now() + 60);
        settle(*model);
        played.push_back(shown(*model));
    }
    EXPECT_EQ(played, (std::vector<std::string>{"11", "12", "11"}));

    // The wallpaper fetched ahead plays even when it left the list meanwhile.
    EXPECT_EQ(model->queuedPlaylistID(), "12");
    WallpaperPlaylist edited = model->state().playlists.front();
    edited.wallpaperIDs = {"13"};
    // Replacing the list with ["13"] does not drop the fetched wallpaper, so the next advance
    // still applies 12.
    model->savePlaylist(edited);
    model->nextWallpaper();
    EXPECT_EQ(model->applyingID(), "12");
    settle(*model);

    // A shuffled playlist of one wallpaper plays it again at every advance.
    model->startPlaylist(model->state().playlists.back());
    settle(*model);
    // One advance adds exactly one apply, even though the wallpaper does not change.
    const std::int64_t before = applies(*model);
    model->nextWallpaper();
    EXPECT_EQ(model->applyingID(), "13");
    settle(*model);
    EXPECT_EQ(applies(*model), before + 1);
    EXPECT_FALSE(model->message());
}

TEST_F(AppModelPlaylistTest, AnUnknownNextWallpaperIsSkippedAndNothingPlaysWithoutThePlaylist) {
    // "999" is not a known wallpaper, so the advance after 11 applies nothing.
    saved.playlists = {playlist(mixPlaylistID, "Mix", {"11", "999"})};
    const auto model = makeModel();
    model->startPlaylist(model->state().playlists.front());
    settle(*model);
    const std::optional<double> due = model->nextPlaylistDate();
    const std::int64_t before = applies(*model);

    fixture.clock.advance(60);
    model->nextWallpaper();
    EXPECT_FALSE(model->applyingID());
    // The position stays before the unknown id and the due date is not pushed forward, so the next
    // advance tries the same step again.
    EXPECT_EQ(model->lastScheduledID(), "11") << "the next try starts from the same place";
    EXPECT_EQ(model->nextPlaylistDate(), due) << "the countdown stays run out";

    // The playlist went away by other means, or the automation is no playlist any more.
    for (const AutomationMode mode : {AutomationMode::playlist, AutomationMode::dayNight}) {
        PersistentState next = model->state();
        next.playlists = {playlist(mixPlaylistID, "Mix", {"11", "12"})};
        next.automation = mode;
        next.activePlaylist = mode == AutomationMode::playlist ? std::optional(otherID) : std::optional(mixPlaylistID);
        model->setState(next);
        model->nextWallpaper();
        EXPECT_FALSE(model->applyingID());
    }
    // No apply was counted during any of the three advances.
    EXPECT_EQ(applies(*model), before);
}
