// The create-playlist sheet presented as the main window presents it, on the real model:
// the focus in the name field, "Create" only for a name that is not blank, the chosen
// interval stored with the name trimmed, no ids and shuffle off; every presentation starts
// with an empty name and five minutes; Escape and "Cancel" store nothing.
#include <gtest/gtest.h>

#include <QQmlProperty>

#include "SheetHost.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// Each accessor searches the window again on every call. The sheet's items are made anew for each
// presentation and are gone after it closes, so a pointer kept from earlier would not stay valid.
struct Sheet {
    ViewHarness& harness;

    QQuickItem* sheet() const { return test::findItem(harness.window(), "createPlaylistSheet"); }
    QQuickItem* name() const { return test::findItem(harness.window(), "playlistName"); }
    QQuickItem* interval() const { return test::findItem(harness.window(), "playlistInterval"); }
    QQuickItem* create() const { return test::findItem(harness.window(), "sheetConfirm"); }
    QQuickItem* cancel() const { return test::findItem(harness.window(), "sheetCancel"); }

    // Asks the model to present the sheet, then waits until the name field holds the active focus,
    // so text typed afterwards goes into it.
    void open() const {
        harness.model().setCreatingPlaylist(true);
        ASSERT_TRUE(test::runUntil([&] { return name() && name()->hasActiveFocus(); }))
            << "the name field takes the focus when the sheet is shown";
    }
    // Picks a choice of the interval pop-up with the pointer.
    void choose(const QString& label) const {
        // Clicks the interval box to open its pop-up, then waits for the pop-up's `opened` before
        // touching its list.
        harness.click(interval());
        QObject* popup = QQmlProperty::read(interval(), "popup").value<QObject*>();
        ASSERT_TRUE(test::runUntil([&] { return QQmlProperty::read(popup, "opened").toBool(); }));
        QQuickItem* list = QQmlProperty::read(popup, "contentItem").value<QQuickItem*>();
        // Finds the label's index in the box's `choices`, whose entries are maps with a "label"
        // key, and clicks the delegate at that index.
        const QVariantList choices = QQmlProperty::read(interval(), "choices").toList();
        for (int index = 0; index < choices.size(); ++index) {
            if (choices[index].toMap()["label"].toString() != label) continue;
            QQuickItem* row = nullptr;
            // ListView's itemAtIndex returns null for a delegate that has not been created, which
            // the ASSERT below reports.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
            ASSERT_NE(row, nullptr);
            harness.click(row);
            return;
        }
        // Reached only when no choice carries the label.
        FAIL() << "no choice " << label.toStdString();
    }
    QString shownInterval() const { return QQmlProperty::read(interval(), "displayText").toString(); }
    // One turn lets the close run. Posted deferred deletes are then delivered so the closed
    // sheet's items are destroyed, and a last turn lets the window settle. Without this, `sheet()`
    // could still find the old sheet.
    void settle() const {
        test::runOneTurn();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::runOneTurn();
    }
};

}  // namespace

TEST(CreatePlaylistSheetTest, CreatesTheNamedPlaylistWithTheChosenInterval) {
    ViewHarness harness;
    // Loads the host that presents the sheet as the main window does, over the harness's real
    // model.
    ASSERT_NE(harness.loadText(test::createSheetHost()), nullptr);
    const Sheet sheet{harness};
    sheet.open();
    EXPECT_TRUE(harness.accessible("Create Playlist").has_value());
    EXPECT_EQ(sheet.shownInterval(), "5 minutes");
    // A new sheet has an empty name, shows five minutes, and keeps Create disabled.
    EXPECT_FALSE(sheet.create()->isEnabled());

    // Three spaces are not a valid name. Create stays disabled, and Return leaves the model still
    // creating.
    test::typeText(harness.window(), "   ");
    EXPECT_FALSE(sheet.create()->isEnabled()) << "a blank name";
    harness.key(Qt::Key_Return);
    EXPECT_TRUE(harness.model().creatingPlaylist()) << "Return does nothing while Create is disabled";

    // Ctrl+A selects the spaces, so typing "Focus" replaces them rather than following them.
    harness.key(Qt::Key_A, Qt::ControlModifier);
    test::typeText(harness.window(), "Focus");
    EXPECT_TRUE(sheet.create()->isEnabled());
    sheet.choose("1 hour");
    EXPECT_EQ(sheet.shownInterval(), "1 hour");
    // After Create and `settle`, the model has stopped creating and the sheet's items are
    // destroyed.
    harness.click(sheet.create());
    sheet.settle();

    EXPECT_FALSE(harness.model().creatingPlaylist());
    EXPECT_EQ(sheet.sheet(), nullptr);
    // Reads the state that was stored, not the model's copy in memory.
    const PersistentState saved = test::ModelFixture::repositoryState(harness.model());
    ASSERT_EQ(saved.playlists.size(), 1u);
    EXPECT_EQ(saved.playlists.back().name, "Focus");
    // "1 hour" is stored as 3600 seconds. The new playlist has no wallpaper ids, shuffle is off,
    // and the editor is not opened.
    EXPECT_EQ(saved.playlists.back().interval, 3600);
    EXPECT_TRUE(saved.playlists.back().wallpaperIDs.empty());
    EXPECT_FALSE(saved.playlists.back().shuffle);
    EXPECT_FALSE(harness.model().editingPlaylist().has_value()) << "the editor is not opened";

    // Another presentation starts afresh; Return creates; the name is stored trimmed and a
    // second playlist of that name gets its own id.
    sheet.open();
    // The second presentation shows an empty name and five minutes, not the "Focus" and "1 hour"
    // used last time.
    EXPECT_EQ(QQmlProperty::read(sheet.name(), "text").toString(), "");
    EXPECT_EQ(sheet.shownInterval(), "5 minutes");
    test::typeText(harness.window(), " Focus ");
    harness.key(Qt::Key_Return);
    sheet.settle();
    const PersistentState again = test::ModelFixture::repositoryState(harness.model());
    ASSERT_EQ(again.playlists.size(), 2u);
    EXPECT_EQ(again.playlists.back().name, "Focus");
    // The default five minutes is stored as 300 seconds. " Focus " is stored as "Focus", yet it
    // still gets an id different from the first playlist's.
    EXPECT_EQ(again.playlists.back().interval, 300);
    EXPECT_NE(again.playlists.back().id, again.playlists.front().id);
    // The host's `windowEscapes` counter must stay 0, so neither Return nor the sheet's own
    // handling reached the window.
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 0);
}

TEST(CreatePlaylistSheetTest, CancelAndEscapeStoreNothingAndTheNextSheetStartsAfresh) {
    ViewHarness harness;
    ASSERT_NE(harness.loadText(test::createSheetHost()), nullptr);
    const Sheet sheet{harness};
    // The raw bytes of the state file before any presentation, so the end of the test can show
    // that nothing was written.
    const auto before = test::stateFileBytes(harness.model());

    sheet.open();
    test::typeText(harness.window(), "Rain");
    // A name and a "1 day" interval are chosen, then dropped by Cancel. The next presentation must
    // not show them.
    sheet.choose("1 day");
    harness.click(sheet.cancel());
    sheet.settle();
    EXPECT_FALSE(harness.model().creatingPlaylist());

    sheet.open();
    EXPECT_EQ(QQmlProperty::read(sheet.name(), "text").toString(), "");
    EXPECT_EQ(sheet.shownInterval(), "5 minutes");
    test::typeText(harness.window(), "Rain");
    // Escape is handled by the sheet, so `windowEscapes` stays 0. The state file and the playlists
    // are left untouched.
    harness.key(Qt::Key_Escape);
    sheet.settle();
    EXPECT_FALSE(harness.model().creatingPlaylist());
    EXPECT_EQ(sheet.sheet(), nullptr);
    EXPECT_EQ(harness.root()->property("windowEscapes").toInt(), 0);
    EXPECT_EQ(test::stateFileBytes(harness.model()), before) << "the state file is as it was";
    EXPECT_TRUE(harness.model().state().playlists.empty());
}
