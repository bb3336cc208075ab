// The wallpaper picker presented as the main window presents it, on the real model: a
// schedule slot's request searched, chosen and stored; a multiple-choice request marked,
// unmarked and committed once with ids the search hides; Cancel and Escape never commit;
// typing within the pause filters once, for the final text, and clearing lists everything
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "SheetHost.hpp"
#include "Skyloom/Views/Playlists/SheetSearch.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;
using namespace std::chrono_literals;
using test::ViewHarness;

namespace {

// Counts only the catalogue filterings tagged "picker". The recorder is shared and this file never
// resets it, so each test takes a count first and checks the difference.
std::size_t pickerFilters() {
    std::size_t count = 0;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == "picker") ++count;
    }
    return count;
}


// Holds the harness by reference, so the harness must outlive it. Each accessor looks its item up
// again by object name, so once the sheet is deleted sheet() and the others return null instead of
// a dangling pointer.
struct Picker {
    ViewHarness& harness;

    QQuickItem* sheet() const { return test::findItem(harness.window(), "wallpaperPicker"); }
    QQuickItem* grid() const { return test::findItem(harness.window(), "pickerGrid"); }
    QQuickItem* confirm() const { return test::findItem(harness.window(), "sheetConfirm"); }
    QQuickItem* cancel() const { return test::findItem(harness.window(), "sheetCancel"); }
    QQuickItem* field() const { return test::findItem(harness.window(), "pickerSearch"); }
    QStringList shown() const { return test::cardIds(grid()); }
    QStringList marked() const { return test::cardIds(grid(), true); }

    // Clicks the card of an id among those shown.
    void click(const QString& id) const {
        // The grid may still be making its cards, so this waits up to five seconds and names the
        // id if it times out. An ASSERT inside this void helper only returns from the helper, so
        // the calling test keeps running.
        ASSERT_TRUE(test::runUntil([&] { return test::cardOf(grid(), id) != nullptr; }, 5s)) << id.toStdString();
        harness.click(test::cardOf(grid(), id));
    }
    // Types into the search field, lets the pause pass and waits for the grid's `cards`.
    void search(const QString& text, qsizetype cards) const {
        // Clicking the field gives it focus, and Ctrl+A selects any earlier text so the typed text
        // replaces it. Advancing the fixture's scheduler by SheetSearch::pause lets the search
        // pause run out without real waiting.
        harness.click(field());
        harness.key(Qt::Key_A, Qt::ControlModifier);
        test::typeText(harness.window(), text);
        harness.fixture.scheduler.advance(SheetSearch::pause);
        waitForCards(cards);
    }
    // Presents a request and waits until its grid shows `cards` cards.
    void present(WallpaperPickerRequest request, qsizetype cards = 5) const {
        // The default of five cards matches the five wallpapers each test sets up with
        // useFiveWallpapers.
        harness.model().setPicker(std::move(request));
        waitForCards(cards);
    }
    void waitForCards(qsizetype cards) const {
        // grid() is checked first because the sheet may not exist yet. Waiting for a frame
        // afterwards means later clicks hit cards that are laid out and drawn.
        ASSERT_TRUE(test::runUntil([&] { return grid() && shown().size() == cards; }, 5s)) << shown().size();
        test::waitForFrame(harness.window());
    }
    // Lets the sheet's closing and its deletion happen.
    void settle() const {
        // The first turn lets the sheet close. Objects queued with deleteLater are then deleted by
        // forcing their DeferredDelete events, and one more turn lets any follow-up run. After
        // this, sheet() returns null.
        test::runOneTurn();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::runOneTurn();
    }
};

// A request whose commit records each call and whether the sheet was still presented.
struct RecordedCommits {
    // One entry per commit call, holding the chosen set; presented[i] belongs to calls[i].
    std::vector<std::set<std::string>> calls;
    std::vector<bool> presented;

    WallpaperPickerRequest request(AppModel& model, const Picker& picker, std::set<std::string> selected,
                                   bool multiple) {
        WallpaperPickerRequest request;
        request.id = "6F1E0C6A-7A43-4B5B-9C55-0D3C2C7E9A01";
        request.title = "Choose lock screen wallpapers";
        request.selected = std::move(selected);
        request.multiple = multiple;
        // The commit captures this, the model and the picker by reference, so the RecordedCommits
        // and the Picker must outlive the request the model holds.
        request.commit = [this, &model, &picker](const std::set<std::string>& chosen) {
            calls.push_back(chosen);
            // This is true only if the model still holds the request and the sheet item exists and
            // is visible. It shows that the commit ran before the sheet closed.
            presented.push_back(model.picker().has_value() && picker.sheet() != nullptr &&
                                picker.sheet()->isVisible());
        };
        return request;
    }
};

}  // namespace

TEST(WallpaperPickerTest, AScheduleSlotSearchesChoosesAndStoresItsWallpaper) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::pickerHost()), nullptr);
    const Picker picker{harness};
    harness.model().pickSchedule(std::string("Night"));
    picker.waitForCards(5);

    ASSERT_NE(picker.sheet(), nullptr);
    EXPECT_TRUE(test::runUntil([&] { return picker.field()->hasActiveFocus(); }, 5s))
        << "the search field takes the keyboard focus when the sheet opens";
    EXPECT_TRUE(harness.accessible("Choose night wallpaper").has_value()) << "the request's title heads the sheet";
    EXPECT_GE(picker.sheet()->width(), 840);
    EXPECT_GE(picker.sheet()->height(), 620);
    EXPECT_EQ(picker.shown(), (QStringList{"1", "2", "3", "4", "5"})) << "every wallpaper at once, newest first";
    EXPECT_TRUE(picker.marked().isEmpty());
    EXPECT_FALSE(picker.confirm()->isEnabled()) << "nothing chosen yet";
    // Choose is disabled with nothing marked, so Return must leave the request open.
    harness.key(Qt::Key_Return);
    EXPECT_TRUE(harness.model().picker().has_value()) << "Return does nothing while Choose is disabled";

    // Single choice: a click marks, another moves the mark, the marked one stays marked.
    picker.click("4");
    EXPECT_EQ(picker.marked(), QStringList{"4"});
    EXPECT_TRUE(picker.confirm()->isEnabled());
    picker.click("5");
    EXPECT_EQ(picker.marked(), QStringList{"5"});
    picker.click("5");
    EXPECT_EQ(picker.marked(), QStringList{"5"});

    // "ocean" matches only wallpaper 2. The mark moves from 5 to 2 with the next click, and Return
    // then commits because Choose is enabled.
    picker.search("ocean", 1);
    EXPECT_EQ(picker.shown(), QStringList{"2"}) << "only the matching card after the pause";
    picker.click("2");
    EXPECT_EQ(picker.marked(), QStringList{"2"});
    harness.key(Qt::Key_Return);
    picker.settle();

    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).settings.nightID, "2");
    EXPECT_FALSE(harness.model().picker().has_value());
    EXPECT_EQ(picker.sheet(), nullptr) << "the sheet is gone";
    // The Return presses and the closing must not have reached the host's Escape counter.
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 0);
    // A search that takes several ranges of cards away, and the sheet's opening and closing,
    // leave no card reading a row on its way out.
    EXPECT_TRUE(harness.qmlWarnings().isEmpty()) << harness.qmlWarnings().join("\n").toStdString();
}

TEST(WallpaperPickerTest, MultipleChoiceCommitsTheWholeSelectionOnceThenCloses) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::pickerHost()), nullptr);
    const Picker picker{harness};
    RecordedCommits commits;
    // Starts with {"5"} marked. Clicks on 1, 2 and 3 add marks, a click on 5 removes it, and a
    // second click on 2 leaves {1, 3}.
    picker.present(commits.request(harness.model(), picker, {"5"}, true));
    ASSERT_NE(picker.sheet(), nullptr);
    EXPECT_EQ(picker.marked(), QStringList{"5"}) << "the request's selection is marked at the start";

    picker.click("1");
    picker.click("2");
    picker.click("3");
    picker.click("5");
    EXPECT_EQ(picker.marked(), (QStringList{"1", "2", "3"}));
    picker.click("2");
    EXPECT_EQ(picker.marked(), (QStringList{"1", "3"})) << "a click on a marked card unmarks it";

    // After this search only 3 is shown, yet the commit must still include the hidden 1.
    picker.search("night", 1);
    EXPECT_EQ(picker.shown(), QStringList{"3"});
    EXPECT_TRUE(commits.calls.empty()) << "clicks commit nothing";
    harness.click(picker.confirm());
    picker.settle();

    ASSERT_EQ(commits.calls.size(), 1u);
    EXPECT_EQ(commits.calls[0], (std::set<std::string>{"1", "3"})) << "ids the search hides included";
    EXPECT_TRUE(commits.presented[0]) << "committed while the sheet is still presented";
    EXPECT_FALSE(harness.model().picker().has_value());
    EXPECT_EQ(picker.sheet(), nullptr);

    // Unmarking the last one disables Choose again.
    picker.present(commits.request(harness.model(), picker, {"4"}, true));
    picker.click("4");
    EXPECT_TRUE(picker.marked().isEmpty());
    EXPECT_FALSE(picker.confirm()->isEnabled());
}

TEST(WallpaperPickerTest, CancelAndEscapeCloseWithoutCommitting) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::pickerHost()), nullptr);
    const Picker picker{harness};
    RecordedCommits commits;

    picker.present(commits.request(harness.model(), picker, {}, false));
    picker.click("3");
    harness.key(Qt::Key_Escape);
    picker.settle();
    EXPECT_FALSE(harness.model().picker().has_value());
    EXPECT_EQ(picker.sheet(), nullptr);
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 0) << "the sheet takes Escape, not the window";

    picker.present(commits.request(harness.model(), picker, {"1"}, false));
    harness.click(picker.cancel());
    picker.settle();
    EXPECT_FALSE(harness.model().picker().has_value());
    EXPECT_TRUE(commits.calls.empty());
    // With no sheet left, Escape reaches the host, whose counter goes from 0 to 1.
    harness.key(Qt::Key_Escape);
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 1) << "without a sheet Escape is the window's";
}

TEST(WallpaperPickerTest, TypingWithinThePauseFiltersOnceAndClearingListsEverythingAtOnce) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::pickerHost()), nullptr);
    const Picker picker{harness};
    // The baseline is taken before the sheet opens, because opening it filters the empty text at
    // once.
    const std::size_t before = pickerFilters();
    harness.model().pickSchedule(std::string("Day"));
    picker.waitForCards(5);
    EXPECT_EQ(pickerFilters(), before + 1) << "the empty text is filtered at once";

    harness.click(picker.field());
    // Five keys with 100 ms of scheduler time after each one. The test expects these gaps not to
    // let the pause run out, so the filter count stays at the baseline plus one.
    for (const char key : std::string("fores")) {
        QTest::keyClick(&harness.window(), key);
        harness.fixture.scheduler.advance(100ms);
        test::runOneTurn();
    }
    EXPECT_EQ(pickerFilters(), before + 1) << "no pause yet";
    EXPECT_EQ(picker.shown().size(), 5) << "the grid keeps its cards while waiting";
    // Only the full pause produces one filtering for "fores", which matches wallpapers 1 and 5.
    harness.fixture.scheduler.advance(SheetSearch::pause);
    picker.waitForCards(2);
    EXPECT_EQ(pickerFilters(), before + 2) << "one filtering for five keys";
    EXPECT_EQ(picker.shown(), (QStringList{"1", "5"})) << "for the final text";

    // Select-all then Backspace empties the field. The count rises without advancing the
    // scheduler, so an empty text skips the pause.
    harness.key(Qt::Key_A, Qt::ControlModifier);
    harness.key(Qt::Key_Backspace);
    EXPECT_EQ(pickerFilters(), before + 3) << "the cleared field is filtered without waiting";
    picker.waitForCards(5);

    // No match gives zero cards and no message, and Cancel stays usable.
    picker.search("zzz", 0);
    EXPECT_TRUE(picker.shown().isEmpty()) << "no match: an empty grid";
    EXPECT_FALSE(harness.accessible("No matching wallpapers").has_value()) << "and no message";
    EXPECT_TRUE(picker.cancel()->isEnabled());
}
