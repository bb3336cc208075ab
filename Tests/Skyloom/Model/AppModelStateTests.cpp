// The save step that follows every state assignment, the toast's timing, the alerts and
// the usage counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/Telemetry.hpp"

using namespace vividra;
using namespace std::chrono_literals;
using vividra::test::importRecord;
using vividra::test::ModelFixture;
using vividra::test::spyOn;
namespace fs = std::filesystem;

namespace {

// Takes the state by value and returns a copy with only the consent changed, ready for setState.
PersistentState withConsent(PersistentState state, TelemetryConsent consent) {
    state.settings.telemetryConsent = consent;
    return state;
}

}  // namespace

// An equal assignment publishes no state change. It still saves, calls the menu callback and
// re-arms the automation timer.
TEST(AppModelSaveStepTest, AnEqualAssignmentPublishesNothingButRunsTheWholeStep) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    int menuCalls = 0;
    model->setMenuChanged([&] { ++menuCalls; });
    PersistentState playing = model->state();
    playing.automation = AutomationMode::playlist;
    model->setState(playing);
    // Playlist mode arms the timer. This assignment makes the first menu call.
    ASSERT_TRUE(model->hasAutomationTimer());
    EXPECT_EQ(menuCalls, 1);

    // The spy is created after the first assignment, so it counts only the equal assignment.
    const auto spy = spyOn(*model, "state");
    // The saved file is deleted, so only a save by the equal assignment can bring it back.
    fs::remove(model->repository().file());
    // The clock moves on before the equal assignment, so the timer must be re-armed rather than
    // left as it was.
    fixture.scheduler.advance(1500ms);
    // The state is assigned its own current value.
    model->setState(model->state());
    EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(fs::exists(model->repository().file())) << "an equal assignment was not saved";
    EXPECT_EQ(menuCalls, 2);
    EXPECT_EQ(model->automationInterval(), 2.0);
    // Exactly one timer may be pending after the re-arm. A second one would mean the old timer was
    // kept.
    EXPECT_EQ(fixture.scheduler.pending(), 1u) << "the re-arm replaced or added a timer";
    EXPECT_EQ(fixture.repositoryState(*model), model->state());
}

// dayNight and appearance use interval 20.0, playlist uses 2.0, and none removes the timer. The
// scheduler then has exactly one pending timer or none.
TEST(AppModelSaveStepTest, TheTimerFollowsTheAutomationMode) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    EXPECT_FALSE(model->hasAutomationTimer());
    const std::vector<std::pair<AutomationMode, std::optional<double>>> steps{
        {AutomationMode::dayNight, 20.0},
        {AutomationMode::appearance, 20.0},
        {AutomationMode::playlist, 2.0},
        {AutomationMode::none, std::nullopt},
    };
    for (const auto& [mode, interval] : steps) {
        PersistentState next = model->state();
        next.automation = mode;
        model->setState(next);
        EXPECT_EQ(model->automationInterval(), interval);
        EXPECT_EQ(model->hasAutomationTimer(), interval.has_value());
        // The pending count checks that switching modes does not leave an old timer behind.
        EXPECT_EQ(fixture.scheduler.pending(), interval ? 1u : 0u);
    }
}

// The data path lies below a regular file, so the folder cannot be created and the save fails.
TEST(AppModelSaveStepTest, AFailedSaveKeepsTheStateAndShowsOneAlert) {
    ModelFixture fixture;
    // write returns the path of the file it created inside the data folder.
    const fs::path blocker = fixture.data.write("file", "not a folder");
    // The model is built on a folder that can never exist.
    const auto model = fixture.makeModel(blocker / "data");
    ASSERT_FALSE(model->message());
    int menuCalls = 0;
    model->setMenuChanged([&] { ++menuCalls; });
    PersistentState next = model->state();
    next.favorites.insert("1");
    model->setState(next);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Could not save changes");
    EXPECT_FALSE(model->message()->detail.empty());
    EXPECT_EQ(model->state(), next);
    // The new state is still held in memory and one alert is shown. The menu callback runs exactly
    // once for this assignment.
    EXPECT_EQ(menuCalls, 1) << "the step stopped at the failed save";
}

// A save that failed before it wrote anything leaves its changes to the next save, also when
// that one changes only a setting.
TEST(AppModelSaveStepTest, TheChangesOfAFailedSaveReachTheFileWithTheNextOne) {
    // The first save succeeds. The data folder is then made unreachable, then restored before a
    // third assignment.
    ModelFixture fixture;
    const fs::path parent = fixture.data / "parent";
    fs::create_directories(parent);
    // The model's data folder is parent/data. Moving parent away and putting a file at its path
    // makes the folder impossible to create.
    const auto model = fixture.makeModel(parent / "data");
    PersistentState next = model->state();
    // The first favorite reaches the file normally; no alert is shown.
    next.recordFavorite("1");
    model->setState(next);
    ASSERT_FALSE(model->message());

    // The data folder's parent replaced by a file: the folder cannot be made.
    fs::rename(parent, fixture.data / "away");
    // With parent gone and a file in its place, the second assignment, a second favorite plus a
    // playlist, fails to save.
    fixture.data.write("parent", "not a folder");
    next.recordFavorite("2");
    next.playlists.emplace_back("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "Calm", std::vector<std::string>{"2"}, 30.0,
                                false);
    // This assignment fails and raises the save alert.
    model->setState(next);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Could not save changes");

    // The file is removed and the original folder is moved back, so saving works again.
    fs::remove(parent);
    fs::rename(fixture.data / "away", parent);
    // Only the volume changes here. The saved file must still gain favorite 2 and the playlist
    // from the failed save.
    model->setVolume(0.5F);
    const StateLoadResult saved = StateRepository(parent / "data").load();
    ASSERT_EQ(saved.kind, StateLoadResult::Kind::loaded);
    next.settings.volume = 0.5F;
    // The loaded state must equal every change so far, with volume 0.5.
    EXPECT_EQ(*saved.state, next);
}

// The imports identity joins the import count and the first import's key with a dash: "0-" for
// none, "2--5" for count 2 and key -5.
TEST(AppModelSaveStepTest, OnlyAChangeOfTheImportsRederivesTheCatalogue) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // With no imports, the identity has no key after the dash.
    EXPECT_EQ(model->importsIdentity(), "0-");

    PersistentState next = model->state();
    next.imports = {importRecord(-5, "Mine"), importRecord(-6, "Other")};
    model->setState(next);
    // The two imports come before the fixture catalogue, four wallpapers in all, and the first
    // import leads.
    EXPECT_EQ(model->importsIdentity(), "2--5");
    ASSERT_EQ(model->allWallpapers().size(), 4u);
    EXPECT_EQ(model->allWallpapers().front().title, "Mine");

    next.imports[1].title = "Renamed";  // a later import: the cheap path
    model->setState(next);
    // Renaming a later import keeps the identity, so the catalogue is not derived again and still
    // shows "Other".
    EXPECT_EQ(model->allWallpapers()[1].title, "Other");

    next.imports[0] = importRecord(-7, "Replaced");  // same count, new first key
    model->setState(next);
    // A new first key changes the identity. The full derivation then picks up both the replacement
    // and the earlier rename.
    EXPECT_EQ(model->importsIdentity(), "2--7");
    EXPECT_EQ(model->allWallpapers()[0].title, "Replaced");
    EXPECT_EQ(model->allWallpapers()[1].title, "Renamed");
}

// Each field the Library list or the rails read, changed alone, reaches the list that reads
// it; a change of any other field derives neither again.
TEST(AppModelSaveStepTest, TheLibraryListAndTheRailsFollowExactlyTheFieldsTheyRead) {
    // The fixture catalogue contains "Aurora" (key 1) and "Beach" (key 2). One import is added so
    // the imports section has an entry.
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    PersistentState start = model->state();
    // The import is needed for the imports case further down.
    start.imports = {importRecord(-5, "Mine")};
    model->setState(start);

    const auto libraryTitles = [&] {
        std::vector<std::string> titles;
        for (const auto& wallpaper : model->libraryItems()) titles.push_back(wallpaper.title);
        return titles;
    };
    // Returns nullopt when no rail has the id, so a hidden rail differs from an empty one.
    const auto rail = [&](const std::string& id) -> std::optional<std::vector<std::string>> {
        for (const auto& content : model->homeRails()) {
            if (content.id() != id) continue;
            std::vector<std::string> titles;
            for (const auto& wallpaper : content.items) titles.push_back(wallpaper.title);
            return titles;
        }
        return std::nullopt;
    };
    using Titles = std::vector<std::string>;
    // Each case gives the field name, the library section to show, the change to apply and the
    // check on the re-derived lists.
    struct Case {
        const char* field;
        LibrarySection section;
        std::function<void(PersistentState&)> change;
        std::function<void()> expect;
    };
    // Order matters: favorite "2" is added first, so the saved section shows "Beach". A history of
    // 2 then 1 gives Beach then Aurora in both the recent section and the recent rail.
    const std::vector<Case> cases{
        {"favorites", LibrarySection::saved, [](PersistentState& state) { state.favorites.insert("2"); },
         [&] { EXPECT_EQ(libraryTitles(), Titles{"Beach"}); }},
        {"history", LibrarySection::recent, [](PersistentState& state) { state.history = {"2", "1"}; },
         [&] {
             EXPECT_EQ(libraryTitles(), (Titles{"Beach", "Aurora"}));
             EXPECT_EQ(rail("recent"), (Titles{"Beach", "Aurora"}));
         }},
        {"imports, same fingerprint", LibrarySection::imports,
         [](PersistentState& state) { state.imports[0].title = "Renamed"; },
         [&] { EXPECT_EQ(libraryTitles(), Titles{"Renamed"}); }},
        {"favoriteHistory", LibrarySection::saved, [](PersistentState& state) { state.favoriteHistory = {"1"}; },
         [&] { EXPECT_EQ(rail("saved"), Titles{"Aurora"}); }},
        {"homeRailOrder", LibrarySection::saved,
         [](PersistentState& state) { state.homeRailOrder = {"popular", "fresh"}; },
         [&] {
             std::vector<std::string> ids;
             for (const auto& content : model->homeRails()) ids.push_back(content.id());
             const auto popular = std::find(ids.begin(), ids.end(), "popular");
             EXPECT_LT(popular - ids.begin(), std::find(ids.begin(), ids.end(), "fresh") - ids.begin());
         }},
        {"hiddenHomeRails", LibrarySection::saved, [](PersistentState& state) { state.hiddenHomeRails = {"fresh"}; },
         [&] { EXPECT_EQ(rail("fresh"), std::nullopt); }},
    };
    // SCOPED_TRACE labels any failure with the field that was changed.
    for (const Case& change : cases) {
        SCOPED_TRACE(change.field);
        // The section is chosen first, so the library list reflects the section the case checks.
        model->setLibrarySection(change.section);
        PersistentState next = model->state();
        change.change(next);
        model->setState(next);
        change.expect();
    }

    // The volume, the speed, the schedule, the counters: neither list is derived again.
    const auto libraryDerivations = [] {
        // Counts the "library" samples; each derivation of the library list adds one.
        const auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter);
        return std::count_if(samples.begin(), samples.end(), [](const auto& sample) { return sample.detail == "library"; });
    };
    // The rails spy is created only now, so it counts only the assignments below.
    const auto rails = spyOn(*model, "homeRails");
    // The count is taken after the field cases, so earlier derivations are excluded.
    const auto derived = libraryDerivations();
    PersistentState next = model->state();
    // The volume alone changes first.
    next.settings.volume = 0.5F;
    model->setState(next);
    next.settings.speed = 1.25F;
    next.automation = AutomationMode::dayNight;
    next.telemetryCounters["launches"] = 3;
    // Speed, automation mode and a counter change together, then the same state is assigned again.
    // Neither list may be derived on any of these.
    model->setState(next);
    model->setState(next);
    EXPECT_EQ(libraryDerivations(), derived);
    EXPECT_EQ(rails->count(), 0);
    // All these assignments still reach the saved file.
    EXPECT_EQ(ModelFixture::repositoryState(*model), next) << "every assignment is still saved";
}

// A toast lasts four seconds from its own notify. A newer one replaces the older one and gets its
// full time.
TEST(AppModelToastTest, TheNewestToastStaysItsFullFourSeconds) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    const auto toast = spyOn(*model, "toast");
    model->notify("Aurora applied");
    fixture.scheduler.advance(3s);
    // Three seconds in, the second toast replaces the first before the first would expire.
    model->notify("Beach applied");
    // At 3999 ms after the second notify, it is still shown.
    fixture.scheduler.advance(3999ms);
    EXPECT_EQ(model->toast(), "Beach applied");
    // At 4000 ms it clears.
    fixture.scheduler.advance(1ms);
    EXPECT_FALSE(model->toast());
    // Three publications: the two texts and the clearing.
    EXPECT_EQ(toast->count(), 3);
}

// The same text again publishes nothing but restarts the four seconds.
TEST(AppModelToastTest, RepeatingTheTextRestartsTheTimeWithoutAChange) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    const auto toast = spyOn(*model, "toast");
    model->notify("Saved");
    fixture.scheduler.advance(2s);
    // The repeat comes at 2 s, so the toast must last until 6 s, not 4 s.
    model->notify("Saved");
    // The repeat did not publish.
    EXPECT_EQ(toast->count(), 1);
    fixture.scheduler.advance(3s);
    EXPECT_EQ(model->toast(), "Saved");
    // At 5 s the toast is still shown, at 6 s it is gone, and no timer is left pending.
    fixture.scheduler.advance(1s);
    EXPECT_FALSE(model->toast());
    // Restarting must replace the first timer, not add a second one.
    EXPECT_EQ(fixture.scheduler.pending(), 0u);
}

// The clearing timer outlives the model. The test passes if firing it after the reset does
// nothing.
TEST(AppModelToastTest, AClearingAfterTheModelIsGoneDoesNothing) {
    ModelFixture fixture;
    auto model = fixture.makeModel();
    model->notify("Saved");
    model.reset();
    // Firing the pending clearing after the model is gone must not crash.
    fixture.scheduler.advance(5s);
}

// Two identical failures each publish a message, and each gets a new id.
TEST(AppModelMessageTest, EveryFailureIsANewAlertReplacingTheLast) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    const auto message = spyOn(*model, "message");
    model->fail("Wallpaper could not be applied", std::runtime_error("This video cannot be played on this Mac."));
    const auto first = *model->message();
    model->fail("Wallpaper could not be applied", std::runtime_error("This video cannot be played on this Mac."));
    // Both identical failures published.
    EXPECT_EQ(message->count(), 2);
    EXPECT_EQ(model->message()->title, "Wallpaper could not be applied");
    EXPECT_EQ(model->message()->detail, "This video cannot be played on this Mac.");
    // The second alert has a new id, so it counts as a new alert rather than the same one.
    EXPECT_NE(model->message()->id, first.id);
}

// The counter starts one below the cap and is counted twice. It must stop at the cap.
TEST(AppModelCounterTest, CountsOnlyCountableEventsWithConsentUpToTheCap) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    PersistentState next = withConsent(model->state(), TelemetryConsent::granted);
    // The cap is reached on the first count.
    next.telemetryCounters["launches"] = Telemetry::maximumCounterValue - 1;
    model->setState(next);
    model->count("launches");
    model->count("launches");
    model->count("wallpapers_saved");
    // An event name outside the countable set is ignored, not added.
    model->count("made_up_event");
    const auto& counters = model->state().telemetryCounters;
    EXPECT_EQ(counters.at("launches"), Telemetry::maximumCounterValue);
    EXPECT_EQ(counters.at("wallpapers_saved"), 1);
    EXPECT_FALSE(counters.contains("made_up_event"));
    // The counters must also be saved to the file.
    EXPECT_EQ(fixture.repositoryState(*model).telemetryCounters, counters) << "the count was not saved";
}

// For unasked and declined consent, counting publishes no state and writes no file.
TEST(AppModelCounterTest, WithoutConsentCountingChangesAndSavesNothing) {
    for (const auto consent : {TelemetryConsent::unasked, TelemetryConsent::declined}) {
        ModelFixture fixture;
        const auto model = fixture.makeModel();
        model->setState(withConsent(model->state(), consent));
        // The file is removed so that any save would show up as a recreated file.
        fs::remove(model->repository().file());
        const auto spy = spyOn(*model, "state");
        model->count("launches");
        // Counting published no state change.
        EXPECT_EQ(spy->count(), 0);
        EXPECT_FALSE(fs::exists(model->repository().file()));
    }
}

// Only a change from hidden to visible counts. Shown, shown, hidden, shown gives 2.
TEST(AppModelCounterTest, ShowingTheSearchPanelCountsEachTimeItAppears) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->setState(withConsent(model->state(), TelemetryConsent::granted));
    model->setSearchVisible(true);
    model->setSearchVisible(true);
    model->setSearchVisible(false);
    model->setSearchVisible(true);
    // Two appearances counted: the second true was a repeat, not a new appearance.
    EXPECT_EQ(model->state().telemetryCounters.at("searches_run"), 2);
}
