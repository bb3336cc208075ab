// The playlist and schedule automation: the timer that follows the mode, the playlist's
// start and advance at its firings, the day/night and appearance schedules, switching a
// schedule on and off, choosing its wallpapers and stopping the timers. Time moves with
// the manual scheduler and clock; applies are real, over fake displays.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/SeededModelTest.hpp"

using namespace vividra;
using namespace std::chrono_literals;

namespace {

// The playlist id shared by the playlist tests below.
const std::string mixID = "6C2A2E1E-1111-4A4A-8B8B-000000000001";

// The base provides the saved state, fixture, makeModel, settle, find, shown and applies used
// below. Edits to saved in a test come before makeModel.
class AppModelAutomationTest : public test::SeededModelTest {
protected:
    AppModelAutomationTest() {
        // Minutes after midnight: 360 is 06:00 and 1080 is 18:00, so day runs from 6:00 until
        // 18:00.
        saved.settings.dayMinute = 360;
        saved.settings.nightMinute = 1080;
    }

    // Fires the automation timer `times` times, letting each apply it starts end.
    void fire(const AppModel& model, double interval, int times = 1) {
        for (int i = 0; i < times; ++i) {
            // The clock and the scheduler move by the same amount, so the time the model reads at
            // a firing matches the timer. For example, 20 s becomes 20,000,000,000 ns for the
            // scheduler.
            fixture.clock.advance(interval);
            fixture.scheduler.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(interval)));
            settle(model);
        }
    }
};

}  // namespace

TEST_F(AppModelAutomationTest, TheDayNightScheduleSwitchesOnceAtTheNightMinute) {
    saved.settings.dayID = "11";
    saved.settings.nightID = "12";
    // 17:59 falls in the day, so enabling the schedule applies the day wallpaper at once.
    fixture.clock.setNow(test::localTime(17, 59));
    const auto model = makeModel();

    model->enableSchedule(AutomationMode::dayNight, true);
    EXPECT_EQ(model->state().automation, AutomationMode::dayNight);
    // The schedules fire every 20 s, while a playlist fires every 2 s.
    EXPECT_EQ(model->automationInterval(), 20.0);
    settle(*model);
    EXPECT_EQ(shown(*model), "11");
    EXPECT_EQ(applies(*model), 1);

    // The clock is set 20 s before 18:00, so fire's 20 s advance lands exactly on the night
    // minute.
    fixture.clock.setNow(test::localTime(18, 0) - 20);
    fire(*model, 20);
    EXPECT_EQ(shown(*model), "12");
    EXPECT_EQ(applies(*model), 2);
    // A second firing still at night finds 12 already scheduled and applies nothing.
    fire(*model, 20);
    EXPECT_EQ(applies(*model), 2) << "the same target is applied once";

    // A forced tick (a changed time setting on the library page) applies at once.
    model->tick(true);
    settle(*model);
    EXPECT_EQ(applies(*model), 3);
    EXPECT_EQ(model->state().automation, AutomationMode::dayNight) << "automatic applies keep the schedule";
}

TEST_F(AppModelAutomationTest, TheAppearanceScheduleFollowsTheDesktopAtTheNextFiring) {
    saved.settings.lightID = "11";
    saved.settings.darkID = "13";
    const auto model = makeModel();
    model->enableSchedule(AutomationMode::appearance, true);
    settle(*model);
    EXPECT_EQ(shown(*model), "11");

    // The desktop turns dark between firings, and the change shows only at the next firing.
    fixture.appearance.dark = true;
    fire(*model, 20);
    EXPECT_EQ(shown(*model), "13");
    // A firing with no change in appearance applies nothing. The three applies are the enable, the
    // dark switch and the light switch.
    fire(*model, 20);
    fixture.appearance.dark = false;
    fire(*model, 20);
    EXPECT_EQ(shown(*model), "11");
    EXPECT_EQ(applies(*model), 3);
}

TEST_F(AppModelAutomationTest, AScheduleWhoseWallpaperIsMissingOrUnknownAppliesNothing) {
    saved.settings.dayID = "999";
    saved.settings.nightID = "12";
    fixture.clock.setNow(test::localTime(12, 0));
    const auto model = makeModel();
    // At 12:00 the day slot names 999, which is not in the catalogue. The schedule turns on but
    // applies nothing and shows no message.
    model->enableSchedule(AutomationMode::dayNight, true);
    EXPECT_FALSE(model->applyingID());
    EXPECT_FALSE(model->lastScheduledID()) << "every later tick tries again";
    EXPECT_EQ(model->state().automation, AutomationMode::dayNight);
    EXPECT_FALSE(model->message());
}

TEST_F(AppModelAutomationTest, EnablingNeedsBothWallpapersAndReplacesARunningPlaylist) {
    saved.playlists = {WallpaperPlaylist(mixID, "Mix", {"11", "12"}, 60, false)};
    saved.automation = AutomationMode::playlist;
    saved.activePlaylist = mixID;
    saved.settings.dayID = "13";
    fixture.clock.setNow(test::localTime(12, 0));
    const auto model = makeModel();
    // The launch state runs the playlist, so the timer starts at the playlist's 2 s interval.
    EXPECT_EQ(model->automationInterval(), 2.0);

    // The night slot is empty, so enabling is refused and the playlist keeps running.
    model->enableSchedule(AutomationMode::dayNight, true);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Choose both wallpapers");
    EXPECT_EQ(model->message()->detail, "Select a wallpaper for each slot before enabling automatic switching.");
    EXPECT_EQ(model->state().automation, AutomationMode::playlist);
    EXPECT_EQ(model->state().activePlaylist, mixID);

    PersistentState next = model->state();
    next.settings.nightID = "12";
    model->setState(next);
    model->enableSchedule(AutomationMode::dayNight, true);
    EXPECT_EQ(model->state().automation, AutomationMode::dayNight);
    EXPECT_FALSE(model->state().activePlaylist);
    EXPECT_EQ(model->automationInterval(), 20.0);
    // At 12:00 the day slot applies, right as the schedule is enabled.
    EXPECT_EQ(model->applyingID(), "13") << "the day wallpaper at once";
    settle(*model);
    EXPECT_EQ(test::ModelFixture::repositoryState(*model), model->state());

    // Switching off the other schedule leaves this one alone; switching off its own stops it.
    model->enableSchedule(AutomationMode::appearance, false);
    EXPECT_EQ(model->state().automation, AutomationMode::dayNight);
    model->enableSchedule(AutomationMode::dayNight, false);
    EXPECT_EQ(model->state().automation, AutomationMode::none);
    EXPECT_FALSE(model->hasAutomationTimer());
}

TEST_F(AppModelAutomationTest, PickingASlotStoresItAndShowsItAtOnce) {
    saved.settings.dayID = "11";
    saved.settings.nightID = "12";
    saved.automation = AutomationMode::dayNight;
    // 22:30 falls in the night, so a new night wallpaper is the one that shows.
    fixture.clock.setNow(test::localTime(22, 30));
    const auto model = makeModel();

    model->pickSchedule(std::string("Night"));
    ASSERT_TRUE(model->picker());
    EXPECT_EQ(model->picker()->title, "Choose night wallpaper");
    EXPECT_FALSE(model->picker()->multiple);
    EXPECT_TRUE(model->picker()->selected.empty());

    const WallpaperPickerRequest request = *model->picker();
    // An empty choice leaves the setting unchanged and the picker open.
    request.commit({});
    EXPECT_TRUE(model->picker()) << "nothing chosen changes nothing";
    EXPECT_EQ(model->state().settings.nightID, "12");

    // The same request is committed again, and now the choice is stored and the picker closes.
    request.commit({"13"});
    EXPECT_EQ(model->state().settings.nightID, "13");
    EXPECT_FALSE(model->picker());
    EXPECT_EQ(model->applyingID(), "13") << "the running schedule shows the new night wallpaper";
    settle(*model);

    // Each remaining slot maps to its own settings field through a member pointer, so one loop
    // checks that every slot writes only its own field.
    const struct {
        const char* slot;
        std::optional<std::string> AppSettings::*field;
    } slotCases[] = {{"Day", &AppSettings::dayID}, {"Light", &AppSettings::lightID}, {"Dark", &AppSettings::darkID}};
    for (const auto& slot : slotCases) {
        model->pickSchedule(std::string(slot.slot));
        model->picker()->commit({"11"});
        EXPECT_EQ(model->state().settings.*slot.field, "11") << slot.slot;
        settle(*model);
    }
}

TEST_F(AppModelAutomationTest, APlaylistStartsAtTheFirstFiringAndAdvancesWhenDue) {
    saved.playlists = {WallpaperPlaylist(mixID, "Mix", {"11", "12"}, 10, false)};
    saved.automation = AutomationMode::playlist;
    saved.activePlaylist = mixID;
    const auto model = makeModel();
    // After launch there is no countdown until the first firing starts the playlist.
    EXPECT_FALSE(model->nextPlaylistDate()) << "nothing counts down after a launch";

    // The first firing, at 2 s, starts the playlist with its first id.
    fire(*model, 2);
    EXPECT_EQ(shown(*model), "11");
    EXPECT_EQ(model->nextPlaylistDate(), fixture.clock.now() + 10);
    // Four more firings are 8 s, short of the 10 s countdown.
    fire(*model, 2, 4);
    EXPECT_EQ(applies(*model), 1) << "nothing before the countdown runs out";

    // Due while an apply runs: the firing waits for the next one after it ended.
    model->apply(find(*model, "13"), "all", false);
    fixture.clock.advance(2);
    // These 2 s bring the countdown to 10 s, so the playlist is due while 13 is still applying.
    fixture.scheduler.advance(2s);
    // The firing does not replace the running apply; 13 is still the one applying.
    EXPECT_EQ(model->applyingID(), "13");
    settle(*model);
    EXPECT_EQ(applies(*model), 2);
    // The next firing after the apply ended applies the playlist's next wallpaper.
    fire(*model, 2);
    EXPECT_EQ(applies(*model), 3);
    // What was scheduled is what the playlist's own next() gives after 11.
    EXPECT_EQ(model->lastScheduledID(), model->state().playlists.front().next("11", 0));
}

TEST_F(AppModelAutomationTest, ALaunchOnAnUnplayablePlaylistAlertsOnceAndStops) {
    saved.playlists = {WallpaperPlaylist(mixID, "Empty", {}, 10, false)};
    saved.automation = AutomationMode::playlist;
    saved.activePlaylist = mixID;
    const auto model = makeModel();

    // The launch firing, at 2 s, finds the playlist empty.
    fixture.scheduler.advance(2s);
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Add wallpapers first");
    EXPECT_EQ(model->state().automation, AutomationMode::none);
    EXPECT_FALSE(model->state().activePlaylist);
    EXPECT_FALSE(model->hasAutomationTimer());
    const std::string shownOnce = model->message()->id;
    fixture.scheduler.advance(10s);
    // Further time brings no new message, because the timer is gone. The message id is unchanged.
    EXPECT_EQ(model->message()->id, shownOnce);
    EXPECT_EQ(test::ModelFixture::repositoryState(*model).automation, AutomationMode::none);
}

TEST_F(AppModelAutomationTest, TheTimerKeepsItsPhaseAndStopsForDiagnostics) {
    saved.playlists = {WallpaperPlaylist(mixID, "Mix", {"11"}, 10, false)};
    saved.automation = AutomationMode::playlist;
    saved.activePlaylist = mixID;
    const auto model = makeModel();

    // A change of the state that keeps the mode keeps the running timer and its phase.
    fixture.scheduler.advance(1500ms);
    PersistentState next = model->state();
    next.settings.dayMinute = 400;
    model->setState(next);
    fixture.scheduler.advance(500ms);
    EXPECT_EQ(model->applyingID(), "11") << "the firing came 2 s after start-up";
    settle(*model);

    model->stopDiagnosticTimers();
    EXPECT_FALSE(model->hasAutomationTimer());
    // The stop removes the timer, but the reported interval stays 2.0.
    EXPECT_EQ(model->automationInterval(), 2.0);
    // The engine's playback timer is stopped too.
    EXPECT_FALSE(model->engine().playbackTimerInterval());
    const std::size_t pending = fixture.scheduler.pending();
    // Setting the unchanged state arms a new timer, which adds one pending entry to the scheduler.
    model->setState(model->state());
    EXPECT_TRUE(model->hasAutomationTimer()) << "a state change arms a new timer";
    EXPECT_EQ(fixture.scheduler.pending(), pending + 1);
}
