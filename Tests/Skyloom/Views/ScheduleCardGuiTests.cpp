// The Library page's automation cards in a window on a real X display over a real model:
// a slot opens the picker of its title and shows the chosen wallpaper; a switch the model
// refuses reads off again; the clock's popover writes a typed time once and closes on a
// press outside; a changed time re-applies the due wallpaper at once over fake displays;
// a folded card's slots leave the accessibility tree and every entry starts unfolded.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <filesystem>
#include <string_view>

#include "ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// Cards holds a reference to the harness and the loaded Library page, so it must not outlive the
// harness. Card parts are searched from the page's headerItem, where the cards sit. Calling load
// again builds a fresh page, which the last test uses to check the initial fold state.
class Cards {
public:
    explicit Cards(ViewHarness& harness) : harness_(harness) { load(); }
    void load() {
        page_ = harness_.load("Library/LibraryView.qml");
        // Settling after the load lets bindings, layout and any startup work finish before a test
        // reads text or clicks.
        test::settle(harness_);
    }
    bool loaded() const { return page_ != nullptr; }
    QQuickItem* page() const { return page_; }
    QQuickItem* named(const QString& name) const {
        return test::findNamed(page_->property("headerItem").value<QQuickItem*>(), name);
    }
    QString slotText(const QString& slot, const char* line) const {
        // Slot items are named "slot-" plus their label, and each holds children named by line,
        // such as slotTitle and slotDetail.
        return test::findNamed(named("slot-" + slot), line)->property("text").toString();
    }
    void click(QQuickItem* item) const {
        harness_.click(item);
        // Settling after every click lets the model's reaction and the re-layout land before the
        // next check.
        test::settle(harness_);
    }

private:
    ViewHarness& harness_;
    QQuickItem* page_ = nullptr;
};

}  // namespace

TEST(ScheduleCardTest, ASlotOpensItsPickerAndARefusedSwitchReadsOff) {
    ViewHarness harness({1280, 900});
    Cards cards(harness);
    ASSERT_TRUE(cards.loaded());
    // Before a pick, the Day slot shows a placeholder title. The Light slot's detail reads its
    // mode rather than a time.
    EXPECT_EQ(cards.slotText("Day", "slotTitle"), "Choose wallpaper");
    EXPECT_EQ(cards.slotText("Light", "slotDetail"), "Light mode");

    cards.click(cards.named("slot-Day"));
    ASSERT_TRUE(harness.model().picker().has_value());
    EXPECT_EQ(harness.model().picker()->title, "Choose day wallpaper");
    EXPECT_FALSE(harness.model().picker()->multiple);
    // This stands in for the user's choice in the picker. After the commit the slot shows the
    // chosen wallpaper's title, "Aurora", and the stored dayID "1".
    harness.model().commitPicker(QStringList{"1"});
    test::settle(harness);
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).settings.dayID, "1");
    EXPECT_EQ(cards.slotText("Day", "slotTitle"), "Aurora");
    // With the default day start of 360 minutes, the detail reads "From 6:00 AM".
    EXPECT_EQ(cards.slotText("Day", "slotDetail"), "From 6:00 AM");

    QQuickItem* toggle = cards.named("dayNightSwitch");
    // Only the day wallpaper is chosen, so the model refuses day/night automation and posts a
    // message. The switch must read unchecked again even though the click flipped it.
    cards.click(toggle);
    ASSERT_TRUE(harness.model().message().has_value());
    EXPECT_EQ(harness.model().message()->title, "Choose both wallpapers");
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).automation, AutomationMode::none);
}

TEST(ScheduleCardTest, TheClockPopoverWritesATypedTimeOnceAndClosesOnAPressOutside) {
    ViewHarness harness({1280, 900});
    Cards cards(harness);
    ASSERT_TRUE(cards.loaded());
    cards.click(cards.named("timeButton"));
    EXPECT_TRUE(cards.page()->property("showTimeSettings").toBool());
    QObject* popover = cards.named("timeButton")->findChild<QObject*>("timeSettingsPopover");
    // The popover opens through a transition, so the test polls until opened turns true instead of
    // checking right after the click.
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    QQuickItem* content = popover->property("contentItem").value<QQuickItem*>();
    QQuickItem* day = test::findNamed(test::findNamed(content, "dayBegins"), "timeInput");
    QQuickItem* night = test::findNamed(test::findNamed(content, "nightBegins"), "timeInput");
    EXPECT_EQ(day->property("text").toString(), "6:00 AM");
    EXPECT_EQ(night->property("text").toString(), "6:00 PM");

    // The spy counts writes to persistent state, to prove that typing writes nothing and Return
    // writes exactly once.
    QSignalSpy changes(&harness.model(), &AppModel::persistentStateChanged);
    harness.click(night);
    // Selecting all makes the typed keys replace "6:00 PM" instead of adding to it.
    QMetaObject::invokeMethod(night, "selectAll");
    for (const char key : std::string_view("9:30 PM")) QTest::keyClick(&harness.window(), key);
    EXPECT_EQ(changes.count(), 0) << "no write while typing";
    harness.key(Qt::Key_Return);
    test::settle(harness);
    EXPECT_EQ(changes.count(), 1);
    // 9:30 PM is 21 × 60 + 30 = 1290 minutes into the day.
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).settings.nightMinute, 1290);
    EXPECT_EQ(cards.slotText("Night", "slotDetail"), "From 9:30 PM");

    // A press outside closes it and clears the page's flag; the clock opens it again.
    QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(1200, 880));
    // The close also runs a transition, so the test waits for visible to drop before checking the
    // page's flag.
    ASSERT_TRUE(test::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_FALSE(cards.page()->property("showTimeSettings").toBool());
    EXPECT_EQ(changes.count(), 1) << "leaving the field wrote nothing more";
    cards.click(cards.named("timeButton"));
    // Clicking the clock again reopens the same popover, so closing it from outside left it
    // usable.
    EXPECT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
}

TEST(ScheduleCardTest, AChangedTimeShowsTheDueWallpaperAtOnce) {
    ViewHarness harness({1280, 900});
    std::vector<Json> records;
    // Each wallpaper is given a 2-second duration and a copy of the shared clip at Seed/<key>.mp4.
    // The test waits for the wallpaper on screen to change, so each one needs a clip.
    for (const auto& [key, title] : {std::pair{1, "Aurora"}, std::pair{2, "Beach"}}) {
        Json record = test::wallpaperRecord(key, title);
        record["duration_seconds"] = 2.0;
        records.push_back(record);
        std::filesystem::create_directories(harness.fixture.resources / "Seed");
        std::filesystem::copy_file(test::sharedClip(),
                                   harness.fixture.resources / ("Seed/" + std::to_string(key) + ".mp4"));
    }
    harness.fixture.setCatalog(records);
    // At 7:30, with the day starting at 6:00 and the night at 18:00, the day wallpaper "1" is due.
    harness.fixture.clock.setNow(test::localTime(7, 30));
    AppModel& model = harness.model();
    PersistentState state = model.state();
    state.settings.dayID = "1";
    state.settings.nightID = "2";
    model.setState(state);
    // Returns the wallpaper id playing on the first fake screen, or an empty string while that
    // screen has no session.
    const auto shown = [&] {
        const std::string key = DesktopEngine::screenID(harness.fixture.desktop.screens.screens().front());
        const auto& sessions = model.engine().sessions();
        return sessions.contains(key) ? sessions.at(key)->wallpaperID : std::string();
    };
    // The test waits until no operation is active or pending, so "shown" is read only after an
    // apply has finished.
    const auto settled = [&] { return !model.activeOperation() && !model.operation(); };
    Cards cards(harness);
    ASSERT_TRUE(cards.loaded());

    cards.click(cards.named("dayNightSwitch"));
    EXPECT_TRUE(cards.named("dayNightSwitch")->property("checked").toBool());
    ASSERT_TRUE(test::runUntil([&] { return settled() && shown() == "1"; }));

    cards.click(cards.named("timeButton"));
    QObject* popover = cards.named("timeButton")->findChild<QObject*>("timeSettingsPopover");
    ASSERT_TRUE(test::runUntil([&] { return popover->property("opened").toBool(); }));
    QQuickItem* day = test::findNamed(popover->property("contentItem").value<QQuickItem*>(), "dayBegins");
    // Two hour steps: 6:00 AM, 7:00 AM, 8:00 AM.
    QQuickItem* up = test::findNamed(day, "timeUp");
    harness.click(up);
    harness.click(up);
    // 360 + 60 + 60 = 480, so the day now begins at 8:00. At 7:30 the night that began at 18:00 is
    // still running, so wallpaper "2" must replace "1" with no further action.
    EXPECT_EQ(model.state().settings.dayMinute, 480);
    ASSERT_TRUE(test::runUntil([&] { return settled() && shown() == "2"; }));
}

TEST(ScheduleCardTest, AFoldedCardKeepsItsSwitchAndEveryEntryStartsUnfolded) {
    ViewHarness harness({1280, 900});
    PersistentState state = harness.model().state();
    state.settings.lightID = "1";
    state.settings.darkID = "2";
    state.settings.dayMinute = 1530;
    harness.model().setState(state);
    Cards cards(harness);
    ASSERT_TRUE(cards.loaded());
    // 1530 is past the end of the day. 1530 − 1440 = 90 minutes, which reads "1:30 AM".
    EXPECT_EQ(cards.slotText("Day", "slotDetail"), "From 1:30 AM");
    EXPECT_TRUE(harness.accessible("Choose light wallpaper").has_value());

    cards.click(cards.named("appearanceFold"));
    EXPECT_FALSE(cards.page()->property("appearanceExpanded").toBool());
    // Folding removes the slot items through deferred deletion. Flushing it drops them from the
    // accessibility tree before the queries.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(harness.accessible("Choose light wallpaper").has_value());
    EXPECT_FALSE(harness.accessible("Choose dark wallpaper").has_value());
    // Folding the appearance card leaves the day card's slots in the tree.
    EXPECT_TRUE(harness.accessible("Choose day wallpaper").has_value());
    cards.click(cards.named("appearanceSwitch"));
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).automation, AutomationMode::appearance);
    EXPECT_TRUE(cards.named("appearanceSwitch")->property("checked").toBool());
    // Turning on appearance automation leaves the day/night switch off, matching the single
    // automation mode that is stored.
    EXPECT_FALSE(cards.named("dayNightSwitch")->property("checked").toBool());

    // A fresh page reads the fold and popover flags from their starting values. Folding the card
    // before the reload did not carry over.
    cards.load();
    EXPECT_TRUE(cards.page()->property("appearanceExpanded").toBool());
    EXPECT_TRUE(cards.page()->property("dayExpanded").toBool());
    EXPECT_FALSE(cards.page()->property("showTimeSettings").toBool());
    EXPECT_TRUE(harness.accessible("Choose light wallpaper").has_value());
}
