// The Lock Screen card in the application's settings window: with the main window closed,
// "Choose…" brings it back with the picker "Choose lock-screen wallpaper" (one choice,
// nothing marked); a second press leaves one request under a new id; an unknown or empty
// choice only clears it, and a chosen wallpaper below platform 26 ends in "macOS 26 required".
#include <gtest/gtest.h>

#include <QQuickView>
#include <QTest>

#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "Skyloom/Views/SheetHost.hpp"
#include "Support/Environment.hpp"

namespace {

namespace test = vividra::test;
using namespace vividra;

class LockScreenCardTest : public testing::Test, public test::ShellFixture {
protected:
    LockScreenCardTest() {
        configHome.set(config.path().string());
        PersistentState saved;
        saved.hasSeenWelcome = true;
        StateRepository(data.path()).save(saved);
    }

    // The picker sheets the main window holds now (a closed one's deletion done first).
    int pickers() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == "wallpaperPicker") found << item;
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(delegate->mainWindow()->contentItem());
        return static_cast<int>(found.size());
    }

    test::TempDir config;
    test::ScopedEnvironment configHome{"XDG_CONFIG_HOME"};
};

TEST_F(LockScreenCardTest, ChooseBringsTheMainWindowWithItsPickerAndTheChoicePreparesTheLockScreen) {
    launch();
    ASSERT_TRUE(test::runUntil([&] { return delegate->model()->runningStartupTasks() == 0; }));
    AppModel& model = *delegate->model();
    QQuickView& main = *delegate->mainWindow();
    main.close();
    ASSERT_TRUE(test::runUntil([&] { return !main.isVisible(); }));
    delegate->openSettings();
    QQuickView& settings = *delegate->settingsWindow();
    ASSERT_TRUE(test::runUntil([&] { return settings.isExposed(); }));
    test::SettingsContent content(settings, settings.rootObject());

    content.click("chooseLockScreen");
    ASSERT_TRUE(model.picker().has_value());
    EXPECT_EQ(model.picker()->title, "Choose lock-screen wallpaper");
    EXPECT_FALSE(model.picker()->multiple);
    EXPECT_TRUE(model.picker()->selected.empty());
    ASSERT_TRUE(test::runUntil([&] { return main.isExposed() && pickers() == 1; }));
    test::SettingsContent mainContent(main, main.rootObject());
    EXPECT_TRUE(mainContent.accessibleNames().contains("Choose lock-screen wallpaper"));

    const std::string first = model.picker()->id;
    content.click("chooseLockScreen");
    ASSERT_TRUE(model.picker().has_value());
    EXPECT_NE(model.picker()->id, first);
    test::waitForFrame(main);
    EXPECT_EQ(pickers(), 1) << "the newer request replaced the first";

    // An id that names no wallpaper, or no choice at all: the request goes, nothing else
    // happens (no preparation, so no progress and no alert).
    for (const QStringList& chosen : {QStringList{"99"}, QStringList{}}) {
        if (!model.picker()) content.click("chooseLockScreen");
        ASSERT_TRUE(model.picker().has_value());
        model.commitPicker(chosen);
        EXPECT_FALSE(model.picker().has_value()) << chosen.join(",").toStdString();
        EXPECT_FALSE(model.message().has_value());
        EXPECT_FALSE(model.operation().has_value());
        ASSERT_TRUE(test::runUntil([&] { return pickers() == 0; }));
    }

    // A wallpaper chosen in the picker, as the user does, below platform 26.
    content.click("chooseLockScreen");
    QQuickItem* grid = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        grid = test::findItem(main, "pickerGrid");
        return grid != nullptr && test::cardOf(grid, "1") != nullptr;
    }));
    test::waitForFrame(main);
    const auto clickItem = [&](QQuickItem* item) {
        QTest::mouseClick(&main, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        test::waitForFrame(main);
    };
    clickItem(test::cardOf(grid, "1"));
    clickItem(test::findItem(main, "sheetConfirm"));
    ASSERT_TRUE(test::runUntil([&] { return model.message().has_value(); }));
    EXPECT_FALSE(model.picker().has_value());
    EXPECT_EQ(model.message()->title, "macOS 26 required");
    EXPECT_TRUE(test::runUntil([&] { return mainContent.accessibleNames().contains("macOS 26 required"); }));
}

}  // namespace
