// The playlist editor presented as the main window presents it, on the real model: a saved
// playlist edited in every way and saved with Return; Escape after edits (and a sheet
// widened by the largest text step) leaving the state file as it was; the new, unnamed
// playlist of a card's menu with its one wallpaper; saving the playing playlist restarting
// its countdown from the saving time without applying.
#include <gtest/gtest.h>

#include <QQmlProperty>
#include <QtQuickTest/quicktest.h>

#include <chrono>

#include "SheetHost.hpp"
#include "Skyloom/Views/Controls/CardRules.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Skyloom/Views/Playlists/SheetSearch.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

using namespace vividra;
using namespace std::chrono_literals;
using test::ViewHarness;

namespace {

// The one playlist id that savedPlaylist and the playing-playlist test share. The save test checks
// that the stored playlist keeps it.
const std::string playlistID = "6F1E0C6A-7A43-4B5B-9C55-0D3C2C7E9A01";


// Finds the editor's items in the harness window by objectName, and drives them with clicks and
// keys.
struct Editor {
    ViewHarness& harness;

    QQuickItem* item(const QString& name) const { return test::findItem(harness.window(), name); }
    // The strip's cells, leading first, with their wallpapers' titles.
    QList<QQuickItem*> cells() const {
        QList<QQuickItem*> found;
        // A lambda cannot call itself by name, so the walk goes through a std::function it
        // captures by reference.
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
            // Hidden cells are skipped, so only the cells on screen are counted.
            if (at->objectName() == "stripCell" && at->isVisible()) found << at;
            for (QQuickItem* child : at->childItems()) collect(child);
        };
        if (QQuickItem* strip = item("playlistStrip")) collect(strip);
        // Sorting by x puts the cells in on-screen order, left to right, whatever their order
        // among the child items.
        std::ranges::sort(found, {}, [](QQuickItem* cell) { return cell->x(); });
        return found;
    }
    QStringList cellIds() const {
        QStringList ids;
        for (QQuickItem* cell : cells()) ids << cell->property("wallpaperId").toString();
        return ids;
    }
    // If the button is missing, ASSERT_NE returns from press alone, and the calling test goes on
    // with a failure recorded. Waiting a frame lets the next cells() see the updated strip.
    void press(QQuickItem* cell, const QString& button) const {
        QQuickItem* target = test::findItem(cell, button);
        ASSERT_NE(target, nullptr);
        harness.click(target);
        test::waitForFrame(harness.window());
    }
    // Reads the "selectedCount" label, for example "4 selected".
    QString count() const { return QQmlProperty::read(item("selectedCount"), "text").toString(); }
    // Opening is driven through the model. The wait ends once the editor grid shows all five
    // wallpapers set up by useFiveWallpapers, or after five seconds.
    void open(const WallpaperPlaylist& playlist) const {
        harness.model().setEditingPlaylist(playlist);
        ASSERT_TRUE(test::runUntil([&] { return item("editorGrid") && test::gridCards(item("editorGrid")).size() == 5; }, 5s));
        test::waitForFrame(harness.window());
    }
    // Clicking focuses the field, and Ctrl+A selects its text, so the typed text replaces it
    // rather than adding to it.
    void typeInto(const QString& field, const QString& text) const {
        harness.click(item(field));
        harness.key(Qt::Key_A, Qt::ControlModifier);
        test::typeText(harness.window(), text);
    }
};

// Stores "Evening" with ids 1 to 4, an interval of 300 and shuffle off through the model, then
// returns it so tests can compare against it.
WallpaperPlaylist savedPlaylist(AppModel& model) {
    WallpaperPlaylist playlist(playlistID, "Evening", {"1", "2", "3", "4"}, 300, false);
    model.savePlaylist(playlist);
    return playlist;
}

}  // namespace

TEST(PlaylistEditorTest, EditsASavedPlaylistAndSavesItWithReturn) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::editorHost()), nullptr);
    const Editor editor{harness};
    editor.open(savedPlaylist(harness.model()));

    EXPECT_TRUE(harness.accessible("Edit Playlist").has_value());
    EXPECT_EQ(editor.cellIds(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(editor.count(), "4 selected");
    EXPECT_EQ(test::cardIds(editor.item("editorGrid"), true), (QStringList{"1", "2", "3", "4"}));
    // With four cells, the first cannot move earlier and the last cannot move later.
    EXPECT_FALSE(test::findItem(editor.cells().first(), "moveEarlier")->isEnabled());
    EXPECT_FALSE(test::findItem(editor.cells().last(), "moveLater")->isEnabled());
    const auto cell = harness.accessible("Night City");
    ASSERT_TRUE(cell.has_value()) << "a cell is a group named by its wallpaper";
    EXPECT_EQ(cell->role, QAccessible::Grouping);
    EXPECT_TRUE(harness.accessible("Position 3").has_value());

    // Removing the second cell drops "2", giving 1,3,4. Moving the last cell ("4") earlier then
    // gives 1,4,3.
    editor.press(editor.cells()[1], "removeFromPlaylist");
    EXPECT_EQ(editor.cellIds(), (QStringList{"1", "3", "4"}));
    EXPECT_EQ(test::cardIds(editor.item("editorGrid"), true), (QStringList{"1", "3", "4"})) << "the mark follows";
    editor.press(editor.cells().last(), "moveEarlier");
    EXPECT_EQ(editor.cellIds(), (QStringList{"1", "4", "3"}));

    editor.typeInto("editorSearch", "ocean");
    // The search waits SheetSearch::pause before it runs. Advancing the scheduler by exactly that
    // lets it run without real waiting.
    harness.fixture.scheduler.advance(SheetSearch::pause);
    ASSERT_TRUE(test::runUntil([&] { return test::gridCards(editor.item("editorGrid")).size() == 1; }, 5s));
    test::waitForFrame(harness.window());
    // "2" is no longer in the list, so clicking its card appends it. The count returns to four.
    harness.click(test::cardOf(editor.item("editorGrid"), "2"));
    test::waitForFrame(harness.window());
    EXPECT_EQ(editor.cellIds(), (QStringList{"1", "4", "3", "2"})) << "appended at the end";
    EXPECT_EQ(editor.count(), "4 selected");

    editor.typeInto("playlistName", " Rain ");
    QQuickItem* interval = editor.item("playlistInterval");
    harness.click(interval);
    // The interval is picked through its popup. The delegate at index 3 is chosen, which the saved
    // interval of 900 below confirms.
    QObject* popup = QQmlProperty::read(interval, "popup").value<QObject*>();
    ASSERT_TRUE(test::runUntil([&] { return QQmlProperty::read(popup, "opened").toBool(); }));
    QQuickItem* list = QQmlProperty::read(popup, "contentItem").value<QQuickItem*>();
    QQuickItem* fifteen = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, fifteen), Q_ARG(int, 3));
    ASSERT_NE(fifteen, nullptr);
    harness.click(fifteen);
    // Shuffle starts off, so this click turns it on.
    harness.click(editor.item("playlistShuffle"));
    EXPECT_TRUE(harness.model().editingPlaylist().has_value()) << "nothing reaches the model before Save";
    harness.click(editor.item("playlistName"));
    // Return in the name field saves. Running one turn and flushing deferred deletes lets the
    // sheet finish closing before the state file is read.
    harness.key(Qt::Key_Return);
    test::runOneTurn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const PersistentState saved = test::ModelFixture::repositoryState(harness.model());
    ASSERT_EQ(saved.playlists.size(), 1u);
    const WallpaperPlaylist& stored = saved.playlists.front();
    EXPECT_EQ(stored.id, playlistID);
    // The name was typed as " Rain " and is stored trimmed.
    EXPECT_EQ(stored.name, "Rain");
    EXPECT_EQ(stored.wallpaperIDs, (std::vector<std::string>{"1", "4", "3", "2"}));
    EXPECT_EQ(stored.interval, 900);
    EXPECT_TRUE(stored.shuffle);
    EXPECT_FALSE(harness.model().editingPlaylist().has_value());
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 0);
    // The search's cards and the sheet's coming and going warn of nothing.
    EXPECT_TRUE(harness.qmlWarnings().isEmpty()) << harness.qmlWarnings().join("\n").toStdString();
}

TEST(PlaylistEditorTest, EscapeDropsTheEditsAndLeavesTheStateFileAsItWas) {
    ViewHarness harness({1280, 800});
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::editorHost()), nullptr);
    const Editor editor{harness};
    const WallpaperPlaylist playlist = savedPlaylist(harness.model());
    // The state file's bytes are taken after the playlist is saved but before the editor opens.
    // This is the baseline that Escape must leave untouched.
    const auto before = test::stateFileBytes(harness.model());
    ASSERT_TRUE(before.has_value());
    editor.open(playlist);

    editor.press(editor.cells()[0], "removeFromPlaylist");
    editor.typeInto("playlistName", "Other");
    harness.click(editor.item("playlistShuffle"));
    // The largest text step widens the sheet until its widest row fits inside it.
    harness.context().textSize().setOverride(11);
    QQuickItem* sheet = editor.item("playlistEditor");
    QQuickItem* count = editor.item("selectedCount");
    ASSERT_TRUE(test::runUntil([&] { return sheet->width() > 880; }));
    test::waitForFrame(harness.window());
    EXPECT_LE(count->mapToItem(sheet, QPointF(count->width(), 0)).x(), sheet->width());
    // Escape after several edits. The model must lose the editing playlist while the file and the
    // stored playlist stay as they were.
    harness.key(Qt::Key_Escape);
    test::runOneTurn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(harness.model().editingPlaylist().has_value());
    EXPECT_EQ(test::stateFileBytes(harness.model()), before) << "byte for byte";
    EXPECT_EQ(harness.model().state().playlists.front(), playlist);
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 0);
}

TEST(PlaylistEditorTest, ANewPlaylistFromACardSavesOnlyWithANameAndAWallpaper) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    ASSERT_NE(harness.loadText(test::editorHost()), nullptr);
    const Editor editor{harness};
    // The playlist from a card's menu has no name and holds only wallpaper "3".
    editor.open(wallpaperCard::newPlaylist("3"));

    EXPECT_TRUE(harness.accessible("Create Playlist").has_value());
    EXPECT_EQ(editor.cellIds(), QStringList{"3"});
    EXPECT_EQ(editor.count(), "1 selected");
    QQuickItem* save = editor.item("sheetConfirm");
    EXPECT_FALSE(save->isEnabled());
    // With a single cell, neither move button is enabled.
    EXPECT_FALSE(test::findItem(editor.cells().first(), "moveEarlier")->isEnabled());
    EXPECT_FALSE(test::findItem(editor.cells().first(), "moveLater")->isEnabled());
    editor.typeInto("playlistName", "   ");
    EXPECT_FALSE(save->isEnabled()) << "a blank name";
    editor.typeInto("playlistName", "Mix");
    EXPECT_TRUE(save->isEnabled());

    // The grid's top is recorded before the last cell goes, so the strip's disappearance can be
    // shown not to move the grid once polish has run.
    const double gridTop = editor.item("editorGrid")->mapToScene(QPointF(0, 0)).y();
    editor.press(editor.cells().first(), "removeFromPlaylist");
    EXPECT_TRUE(editor.cells().isEmpty()) << "no strip without ids";
    QQuickTest::qWaitForPolish(&harness.window());
    EXPECT_EQ(editor.item("editorGrid")->mapToScene(QPointF(0, 0)).y(), gridTop) << "the grid stays where it was";
    EXPECT_EQ(editor.count(), "0 selected");
    EXPECT_FALSE(save->isEnabled());
    // Save is disabled, so Return must leave the editing playlist open and store nothing.
    harness.key(Qt::Key_Return);
    EXPECT_TRUE(harness.model().editingPlaylist().has_value()) << "Return does nothing while Save is disabled";
    EXPECT_TRUE(harness.model().state().playlists.empty());
}

TEST(PlaylistEditorTest, SavingThePlayingPlaylistRestartsItsCountdownWithoutApplying) {
    ViewHarness harness;
    test::useFiveWallpapers(harness.fixture);
    // The state file is written before the host loads, so the model starts with this playlist
    // active under playlist automation.
    const WallpaperPlaylist playing(playlistID, "Evening", {"1", "2", "3"}, 300, false);
    PersistentState state;
    state.playlists = {playing};
    state.automation = AutomationMode::playlist;
    state.activePlaylist = playlistID;
    StateRepository(harness.fixture.data.path()).save(state);
    ASSERT_NE(harness.loadText(test::editorHost()), nullptr);
    const Editor editor{harness};
    const auto scheduledBefore = harness.model().lastScheduledID();
    editor.open(harness.model().state().playlists.front());

    // The clock moves 1234 past the start, so "now plus 60" after saving differs from the start
    // time plus 60.
    harness.fixture.clock.advance(1234);
    QQuickItem* interval = editor.item("playlistInterval");
    harness.click(interval);
    QObject* popup = QQmlProperty::read(interval, "popup").value<QObject*>();
    ASSERT_TRUE(test::runUntil([&] { return QQmlProperty::read(popup, "opened").toBool(); }));
    QQuickItem* list = QQmlProperty::read(popup, "contentItem").value<QQuickItem*>();
    QQuickItem* minute = nullptr;
    // The delegate at index 1 gives the 60 that is checked once saved.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, minute), Q_ARG(int, 1));
    ASSERT_NE(minute, nullptr);
    harness.click(minute);
    harness.click(editor.item("sheetConfirm"));
    test::runOneTurn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(harness.model().editingPlaylist().has_value());
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).playlists.front().interval, 60);
    EXPECT_EQ(harness.model().nextPlaylistDate(), harness.fixture.clock.now() + 60) << "the saving time plus the interval";
    EXPECT_FALSE(harness.model().applyingID().has_value()) << "saving applies no wallpaper";
    // The scheduled id is the same as before, and no apply is in progress. Saving resets only the
    // countdown.
    EXPECT_EQ(harness.model().lastScheduledID(), scheduledBefore);
    EXPECT_EQ(harness.model().state().automation, AutomationMode::playlist);
    EXPECT_EQ(harness.model().state().activePlaylist, playlistID);
}
