// The menus as a user meets them on a desktop with a window manager: the menu keys act
// from any window of the application (the main window closed too), the Edit items act on
// the focused text field, the main window's menu bar opens its menus and lists the open
// windows, and the status menu is rebuilt as a snapshot of the model, with its item made
// and removed by the menu-bar setting. The desktop here has no tray: the item and its
// menu are made and kept all the same.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTest>

#include "Skyloom/Shell/MainMenu.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

namespace {

namespace test = vividra::test;
namespace menus = vividra::menus;
using vividra::AppModel;
using vividra::Page;
using vividra::PersistentState;

// Record 11 is titled "Sun & Sea" and has a 2-second duration. It gets a copy of the shared clip
// as Seed/11.mp4, and applyAndSettle applies it. The state is saved with consent granted and the
// welcome seen before any test launches.
class MenusFixture : public testing::Test, public test::ShellFixture {
protected:
    MenusFixture() {
        vividra::Json aurora = test::wallpaperRecord(11, "Sun & Sea");
        aurora["duration_seconds"] = 2.0;
        setCatalog({aurora, test::wallpaperRecord(12, "Beach"), test::wallpaperRecord(13, "Canyon")});
        std::filesystem::create_directories(resources / "Seed");
        std::filesystem::copy_file(test::sharedClip(), resources / "Seed/11.mp4");
        PersistentState saved;
        saved.settings.telemetryConsent = vividra::TelemetryConsent::granted;
        saved.hasSeenWelcome = true;
        vividra::StateRepository(data.path()).save(saved);
    }

    // Launches normally and waits until the main window has the focus.
    QQuickView& launched() {
        // EXPECT is used instead of ASSERT because gtest's fatal assertions only compile in
        // functions returning void, and this one returns a reference.
        launch();
        QQuickView& window = *delegate->mainWindow();
        EXPECT_TRUE(test::runUntil([&] { return window.isExposed() && QGuiApplication::focusWindow() == &window; }));
        return window;
    }

    AppModel& model() const { return *delegate->model(); }

    // Ctrl with `key` on the window that has the focus, as the keyboard sends it.
    static void press(Qt::Key key) {
        // The key goes to whichever window has the focus at that moment, so a test steers the
        // target by focusing a window, not by naming one.
        QWindow* window = QGuiApplication::focusWindow();
        ASSERT_NE(window, nullptr) << "no window has the focus";
        QTest::keyClick(window, key, Qt::ControlModifier);
    }

    // Waits, by running the event loop, until the window is both exposed and the focus window, and
    // returns whether that happened.
    static bool focused(QWindow* window) {
        return test::runUntil([&] { return window->isExposed() && QGuiApplication::focusWindow() == window; });
    }

    // The texts and states of the status menu's rows ("-" for a separator).
    std::vector<std::pair<QString, bool>> statusRows() const {
        std::vector<std::pair<QString, bool>> rows;
        for (const QAction* action : delegate->statusMenu()->actions())
            rows.emplace_back(action->isSeparator() ? QStringLiteral("-") : action->text(), action->isEnabled());
        return rows;
    }

    QAction* statusAction(const QString& text) const {
        for (QAction* action : delegate->statusMenu()->actions()) {
            // Returns the first row whose text matches exactly. Texts are Qt action texts, so an
            // ampersand appears doubled.
            if (action->text() == text) return action;
        }
        ADD_FAILURE() << "no row " << text.toStdString();
        return nullptr;
    }

    void applyAndSettle() {
        // Applies record 11 to "all". The test then waits until neither an active operation nor an
        // operation remains, and requires that no message was raised.
        model().apply(*model().wallpaper("11"), "all", true);
        ASSERT_TRUE(test::runUntil([&] { return !model().activeOperation() && !model().operation(); }));
        ASSERT_FALSE(model().message()) << model().message()->detail;
    }

    std::int64_t searchesCounted() const {
        const auto& counters = model().state().telemetryCounters;
        const auto found = counters.find("searches_run");
        // A counter that was never set counts as zero.
        return found == counters.end() ? 0 : found->second;
    }

    // A text field in the main window's view, focused.
    QQuickItem* focusedField(QQuickView& window, const QString& text) {
        QQmlComponent component(&delegate->qmlEngine());
        // The text is placed unescaped inside a QML string literal, so it must hold no quote or
        // backslash.
        component.setData(("import QtQuick\nimport QtQuick.Controls.Basic\nTextField { width: 300; text: \"" + text +
                           "\" }").toUtf8(),
                          QUrl());
        auto* field = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(field, nullptr) << component.errorString().toStdString();
        auto* view = window.rootObject()->findChild<QQuickItem*>(QStringLiteral("mainView"));
        // The parent item places the field in the view's visual tree. The QObject parent makes the
        // view own it and lets findChild reach it.
        field->setParentItem(view);
        field->setParent(view);
        field->forceActiveFocus();
        // Focus may arrive after an event-loop turn, so the test waits until the field is the
        // window's active focus item.
        EXPECT_TRUE(test::runUntil([&] { return window.activeFocusItem() == field; }));
        return field;
    }
};

using MainMenuGuiTest = MenusFixture;
using EditMenuGuiTest = MenusFixture;
using StatusMenuGuiTest = MenusFixture;

// ---- The main menu's keys and actions ----

TEST_F(MainMenuGuiTest, CtrlFFromTheSettingsWindowOpensTheClosedMainWindowOnTheSearchPanel) {
    // With the main window closed and the settings window focused, Ctrl+F must still reach the
    // main menu and bring the main window back.
    QQuickView& main = launched();
    main.close();
    ASSERT_FALSE(main.isVisible());
    delegate->openSettings();
    ASSERT_TRUE(focused(delegate->settingsWindow()));

    press(Qt::Key_F);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(model().browserVisible());
    EXPECT_TRUE(model().searchVisible());
    EXPECT_EQ(searchesCounted(), 1);

    ASSERT_TRUE(focused(&main));
    // Switching page with Ctrl+2 closes the search panel, and the search count stays at one, so a
    // page change counts no search.
    press(Qt::Key_2);
    EXPECT_FALSE(model().searchVisible());
    EXPECT_EQ(model().page(), Page::explore);
    EXPECT_EQ(searchesCounted(), 1);
}

TEST_F(MainMenuGuiTest, TheApplicationAndFileKeysOpenTheirWindowsAndPanelsAndHideEveryWindow) {
    QQuickView& main = launched();
    press(Qt::Key_Comma);
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    ASSERT_TRUE(focused(delegate->settingsWindow()));

    main.close();
    // Ctrl+O reopens the closed main window and asks for one open panel that allows several files.
    press(Qt::Key_O);
    EXPECT_TRUE(main.isVisible());
    ASSERT_EQ(dialogs.openPanels.size(), 1u);
    EXPECT_TRUE(dialogs.openPanels.front().panel.multiple);
    // Ending the panel with no result leaves nothing pending for the rest of the test.
    dialogs.endOpenPanel(0, std::nullopt);

    ASSERT_TRUE(focused(&main));
    // Ctrl+H hides every window, including the settings window opened earlier.
    press(Qt::Key_H);
    EXPECT_TRUE(delegate->isHidden());
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(delegate->settingsWindow()->isVisible());
    // "About Vividra" has no key: chosen from the bar.
    delegate->mainMenu()->trigger(0, 0);
    EXPECT_EQ(dialogs.abouts.size(), 1u);
}

TEST_F(MainMenuGuiTest, ThePageKeysStepBackOneDetailPage) {
    QQuickView& main = launched();
    // Opening 12 and then 13 builds a two-step detail history. Ctrl+3 steps back one step to Beach
    // on the library page, and Ctrl+1 clears the selection and goes home.
    model().open(*model().wallpaper("12"));
    model().open(*model().wallpaper("13"));
    press(Qt::Key_3);
    ASSERT_TRUE(model().selection());
    EXPECT_EQ(model().selection()->title, "Beach");
    EXPECT_EQ(model().page(), Page::library);
    press(Qt::Key_1);
    EXPECT_FALSE(model().selection());
    EXPECT_EQ(model().page(), Page::home);
    EXPECT_TRUE(main.isVisible());
}

TEST_F(MainMenuGuiTest, PauseResumeTogglesWithoutAnAssignmentWhileTheStatusRowIsDisabled) {
    launched();
    // Row 3 is the pause row, after Open, the wallpaper title and a separator. With nothing
    // assigned, it is disabled.
    EXPECT_EQ(statusRows()[3], std::pair(QStringLiteral("Pause Wallpaper"), false));
    press(Qt::Key_P);
    EXPECT_TRUE(model().manuallyPaused());
    // Pausing rebuilt the status menu.
    EXPECT_EQ(statusRows()[3], std::pair(QStringLiteral("Resume Wallpaper"), false));
    press(Qt::Key_P);
    EXPECT_FALSE(model().manuallyPaused());
}

TEST_F(MainMenuGuiTest, TheMenuBarListsTheOpenWindowsAndItsKeysActOnTheKeyWindow) {
    QQuickView& main = launched();
    auto* bar = main.rootObject()->findChild<QQuickItem*>(QStringLiteral("mainMenuBar"));
    ASSERT_NE(bar, nullptr);
    auto* mainView = main.rootObject()->findChild<QQuickItem*>(QStringLiteral("mainView"));
    ASSERT_NE(mainView, nullptr);
    EXPECT_GT(bar->height(), 0);
    // The view starts right under the bar and reaches the window's bottom edge.
    EXPECT_EQ(mainView->y(), bar->height());
    EXPECT_EQ(mainView->y() + mainView->height(), main.height());

    // Menu 5 is the Window menu, the sixth after Vividra, File, Edit, Wallpaper and View.
    const auto* windowMenu = qobject_cast<vividra::MenuItemsModel*>(delegate->mainMenu()->items(5));
    ASSERT_NE(windowMenu, nullptr);
    const auto titles = [&] {
        QStringList shown;
        for (int row = 0; row < windowMenu->rowCount(); ++row)
            shown.push_back(windowMenu->data(windowMenu->index(row), vividra::MenuItemsModel::titleRole).toString());
        return shown;
    };
    EXPECT_EQ(titles(), QStringList({"Open Vividra", "Minimize", "Vividra"}));
    delegate->openSettings();
    ASSERT_TRUE(focused(delegate->settingsWindow()));
    EXPECT_EQ(titles(), QStringList({"Open Vividra", "Minimize", "Vividra", "Vividra Settings"}));

    // The settings window cannot be minimised; Ctrl+M there does nothing, Ctrl+W closes it.
    press(Qt::Key_M);
    EXPECT_NE(delegate->settingsWindow()->visibility(), QWindow::Minimized);
    press(Qt::Key_W);
    EXPECT_FALSE(delegate->settingsWindow()->isVisible());
    // Its row is gone, not hidden.
    EXPECT_EQ(titles(), QStringList({"Open Vividra", "Minimize", "Vividra"}));

    main.requestActivate();
    ASSERT_TRUE(focused(&main));
    press(Qt::Key_M);
    EXPECT_TRUE(test::runUntil([&] { return !model().browserVisible(); }));
    // Choosing the window's row brings it back.
    const int listed = windowMenu->rowCount() - 1;
    delegate->mainMenu()->trigger(5, listed);
    EXPECT_TRUE(test::runUntil([&] { return main.visibility() != QWindow::Minimized && model().browserVisible(); }));
}

TEST_F(MainMenuGuiTest, QuitFromEitherMenuEndsThroughTheTerminationHandlerAndClosingWindowsDoesNot) {
    QQuickView& main = launched();
    applyAndSettle();
    ASSERT_FALSE(model().engine().sessions().empty());
    main.close();
    delegate->openSettings();
    delegate->settingsWindow()->close();
    // One turn of the event loop lets any handling of the closes run before the test checks that
    // nothing asked to terminate.
    test::runOneTurn();
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());

    // terminations counts calls to the termination handler. Quitting from the status menu must
    // reach it once and end the wallpaper sessions.
    statusAction(QStringLiteral("Quit Vividra"))->trigger();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(model().engine().sessions().empty());

    delegate->openMain();
    ASSERT_TRUE(focused(&main));
    press(Qt::Key_Q);
    EXPECT_EQ(terminations, 2);
}

// ---- The Edit menu on the focused text field ----

TEST_F(EditMenuGuiTest, CopyActsOnTheSelectionAndEveryTextItemIsOffWithNothingFocused) {
    QQuickView& main = launched();
    const vividra::MainMenu& menu = *delegate->mainMenu();
    // Builds the Edit menu as it would look for a given responder chain. It is the third menu,
    // index 2, and the result maps each title to whether it is enabled.
    const auto edit = [&](const vividra::responder::Chain& chain) {
        std::map<std::string, bool> states;
        const std::vector<menus::Menu> menus = menu.snapshot(chain);
        for (const menus::Item& item : menus[2].items) states[item.title] = item.enabled;
        return states;
    };
    const std::map<std::string, bool> off{
        {"Undo", false}, {"Cut", false}, {"Copy", false}, {"Paste", false}, {"Select All", false}};
    // With no text field focused, every Edit row is off.
    EXPECT_EQ(edit(vividra::responder::current()), off);

    QGuiApplication::clipboard()->clear();
    QQuickItem* field = focusedField(main, QStringLiteral("Aurora borealis"));
    // Selects characters 0 to 6, "Aurora", which Ctrl+C then copies.
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 6));
    auto states = edit(vividra::responder::current());
    EXPECT_TRUE(states["Copy"]);
    EXPECT_TRUE(states["Cut"]);
    EXPECT_TRUE(states["Select All"]);
    EXPECT_FALSE(states["Undo"]);
    press(Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Aurora");

    // Pasting over the selection can then be undone.
    press(Qt::Key_V);
    press(Qt::Key_A);
    EXPECT_EQ(field->property("selectedText").toString(), "Aurora borealis");
    press(Qt::Key_X);
    EXPECT_EQ(field->property("text").toString(), "");
    EXPECT_TRUE(edit(vividra::responder::current())["Undo"]);
    press(Qt::Key_Z);
    EXPECT_EQ(field->property("text").toString(), "Aurora borealis");

    // A password field gives nothing away.
    field->setProperty("echoMode", 2);
    QMetaObject::invokeMethod(field, "selectAll");
    states = edit(vividra::responder::current());
    EXPECT_FALSE(states["Copy"]);
    EXPECT_FALSE(states["Cut"]);

    field->setFocus(false);
    ASSERT_TRUE(test::runUntil([&] { return !field->hasActiveFocus(); }));
    states = edit(vividra::responder::current());
    EXPECT_FALSE(states["Cut"]);
    EXPECT_FALSE(states["Copy"]);
    EXPECT_FALSE(states["Paste"]);
}

TEST_F(EditMenuGuiTest, TheMenuBarsCopyActsOnTheFieldFocusedBeforeTheMenuOpened) {
    QQuickView& main = launched();
    // The clipboard is emptied first, so the Paste row below is disabled and "Night" can only come
    // from this copy.
    QGuiApplication::clipboard()->clear();
    QQuickItem* field = focusedField(main, QStringLiteral("Night sky"));
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 5));

    auto* editTitle = main.rootObject()->findChild<QQuickItem*>(QStringLiteral("menuBarItem:Edit"));
    ASSERT_NE(editTitle, nullptr);
    // Clicking the Edit title moves the focus to the menu, but the rows must reflect the field
    // that was focused before.
    QTest::mouseClick(&main, Qt::LeftButton, {}, editTitle->mapToScene({10, 10}).toPoint());
    QQuickItem* copy = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        copy = main.contentItem()->findChild<QQuickItem*>(QStringLiteral("menuItem:Copy"));
        return copy != nullptr && copy->isVisible() && copy->width() > 0;
    }));
    // The menu holds the focus now; the row's state is the field's.
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(main.contentItem()->findChild<QQuickItem*>(QStringLiteral("menuItem:Paste"))->isEnabled());
    // The test waits for full opacity so the click lands after the menu has finished appearing.
    ASSERT_TRUE(test::runUntil([&] { return copy->property("opacity").toDouble() == 1.0 && copy->isVisible(); }));
    QTest::mouseClick(&main, Qt::LeftButton, {}, copy->mapToScene({copy->width() / 2, copy->height() / 2}).toPoint());
    EXPECT_TRUE(test::runUntil([&] { return QGuiApplication::clipboard()->text() == "Night"; }))
        << QGuiApplication::clipboard()->text().toStdString();
}

// ---- The status item ----

TEST_F(StatusMenuGuiTest, AfterAnApplyTheRebuiltMenuShowsTheWallpaperAndTheSettingRemovesAndRemakesTheItem) {
    launched();
    // Even without a tray, the status item and its context menu exist.
    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_EQ(delegate->statusItem()->toolTip(), "Vividra");
    EXPECT_FALSE(delegate->statusItem()->icon().isNull());
    EXPECT_EQ(delegate->statusItem()->contextMenu(), delegate->statusMenu());
    EXPECT_EQ(statusRows()[1], std::pair(QStringLiteral("No active wallpaper"), false));

    // The menu is kept to show that applying builds a new menu object instead of changing this
    // one.
    const QMenu* before = delegate->statusMenu();
    applyAndSettle();
    const std::vector<std::pair<QString, bool>> expected{
        {"Open Vividra", true},  {"Sun && Sea", false},    {"-", true},
        {"Pause Wallpaper", true}, {"Next in Playlist", false}, {"Restore Previous Wallpaper", true},
        {"-", true},             {"Settings\u2026", true}, {"Quit Vividra", true},
    };
    auto rows = statusRows();
    for (auto& row : rows) {
        if (row.first == "-") row.second = true;
    }
    EXPECT_EQ(rows, expected);
    EXPECT_NE(delegate->statusMenu(), before);

    // Its rows act: pausing rebuilds it with "Resume Wallpaper".
    statusAction(QStringLiteral("Pause Wallpaper"))->trigger();
    EXPECT_TRUE(model().manuallyPaused());
    EXPECT_EQ(statusRows()[3].first, "Resume Wallpaper");

    // Off: the item goes and the menu is left as it was.
    QPointer<QSystemTrayIcon> item = delegate->statusItem();
    const QMenu* kept = delegate->statusMenu();
    PersistentState state = model().state();
    state.settings.showMenuBar = false;
    model().setState(state);
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(delegate->statusMenu(), kept);
    // The setting must also reach the saved state, not only the model in memory.
    EXPECT_FALSE(test::ModelFixture::repositoryState(model()).settings.showMenuBar);

    // On: a new item with its picture and the menu.
    state.settings.showMenuBar = true;
    model().setState(state);
    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_FALSE(delegate->statusItem()->icon().isNull());
    EXPECT_EQ(delegate->statusItem()->contextMenu(), delegate->statusMenu());
    EXPECT_EQ(statusRows()[1].first, "Sun && Sea");

    // Restoring takes the wallpaper off again.
    statusAction(QStringLiteral("Restore Previous Wallpaper"))->trigger();
    EXPECT_TRUE(test::runUntil([&] { return model().state().assignments.empty(); }));
    EXPECT_EQ(statusRows()[1].first, "No active wallpaper");
}

}  // namespace
