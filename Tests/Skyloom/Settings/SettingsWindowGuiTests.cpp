// The settings window as the application opens it: the header of the bundle (icon, name,
// version line) over the eight cards in order; the icon left out when it does not load;
// and the download maintenance each time the window comes on screen: a scan, then the
// limit, which frees the colder of two downloads once and nothing the next time.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <filesystem>

#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace vividra;

const fs::path builtBundle = VIVIDRA_BUNDLE_DIR;

class SettingsWindowTest : public testing::Test, public test::ShellFixture {
protected:
    // Launches, waits for the model's start-up, opens the settings window and waits
    // until it shows and its maintenance is over.
    QQuickView& opened() {
        if (!delegate) {
            launch();
            EXPECT_TRUE(test::runUntil([&] { return delegate->model()->runningStartupTasks() == 0; }));
        }
        delegate->openSettings();
        QQuickView* window = delegate->settingsWindow();
        EXPECT_TRUE(test::runUntil([&] { return window->isExposed(); }));
        EXPECT_TRUE(test::runUntil([&] { return maintenanceDone(); }));
        return *window;
    }

    // None while the window is hidden: its content goes then.
    QObject* maintenance() const {
        const QQuickItem* root = delegate->settingsWindow()->rootObject();
        return root ? root->findChild<QObject*>("settingsMaintenance") : nullptr;
    }
    bool maintenanceDone() const {
        QObject* task = maintenance();
        return task && !task->property("running").toBool() && task->property("result").toBool();
    }
    static std::size_t scans() {
        return PerformanceRecorder::shared().samples(PerformanceSpan::libraryScan).size();
    }
};

TEST_F(SettingsWindowTest, TheBundlesIconNameAndVersionStandAboveTheEightCardsInOrder) {
    bundle = std::make_unique<platform::AppBundle>(platform::AppBundle::at(builtBundle));
    fs::copy_file(builtBundle / "Contents/Resources/AppIcon.icns", resources / "AppIcon.icns");
    QQuickView& window = opened();

    QQuickItem* icon = test::findNamed(window.rootObject(), "appIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->property("status").toInt(), 1) << "Image.Ready";
    const QString version = QStringLiteral("Version %1 \u00B7 Build %2")
                                .arg(QString::fromStdString(*bundle->infoText("CFBundleShortVersionString")),
                                     QString::fromStdString(*bundle->infoText("CFBundleVersion")));
    const QStringList names = test::SettingsContent(window, window.rootObject()).accessibleNames();
    EXPECT_TRUE(test::inOrder(names, {"Vividra", version, "General", "Home Page", "Playback", "Lock Screen", "Displays",
                                      "Downloads", "Diagnostics", "App Data"}))
        << names.join(" | ").toStdString();
}

TEST_F(SettingsWindowTest, ShowingTheWindowScansThenFreesTheColderDownloadAndTheNextShowFreesNothing) {
    PersistentState saved;
    saved.settings.downloadLimitBytes = 1'000'000'000;
    StateRepository(data.path()).save(saved);
    launch();
    ASSERT_TRUE(test::runUntil([&] { return delegate->model()->runningStartupTasks() == 0; }));
    AppModel& model = *delegate->model();
    test::sparseFile(data / "Downloads/1.mp4", 800'000'000, 1'600'000'000);
    test::sparseFile(data / "Downloads/2.mp4", 800'000'000, 1'600'000'100);
    const std::size_t scansBefore = scans();

    opened();
    EXPECT_FALSE(fs::exists(data / "Downloads/1.mp4")) << "the colder one";
    EXPECT_TRUE(fs::exists(data / "Downloads/2.mp4"));
    EXPECT_EQ(model.toast(), "Freed 800 MB to stay under your 1 GB limit");
    EXPECT_EQ(scans(), scansBefore + 2) << "the window's scan, then the rescan after freeing";
    EXPECT_EQ(model.storageOriginalBytes(), 800'000'000);

    // Hidden, the content's task goes with the content; shown again, it runs once more.
    model.setToast(std::nullopt);
    QPointer<QObject> task = maintenance();
    delegate->settingsWindow()->close();
    ASSERT_TRUE(test::runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return task.isNull();
    }));
    opened();
    EXPECT_EQ(scans(), scansBefore + 3);
    EXPECT_TRUE(fs::exists(data / "Downloads/2.mp4"));
    EXPECT_FALSE(model.toast().has_value());
}

TEST_F(SettingsWindowTest, WithoutAnIconTheHeaderBeginsWithTheName36FromTheTop) {
    test::ViewHarness harness({440, 620});
    test::SettingsContent content(harness);
    ASSERT_NE(content.root(), nullptr);
    QQuickItem* icon = content.named("appIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->isVisible());
    QQuickItem* name = content.named("brandName");
    ASSERT_NE(name, nullptr);
    EXPECT_DOUBLE_EQ(name->mapToItem(content.root(), QPointF(0, 0)).y(), 36.0);
    EXPECT_FALSE(harness.accessible("Vividra")->rect.isEmpty());
    // The closing note wraps inside its insets at the window's width, lines centred.
    QQuickItem* note = content.named("closingNote");
    EXPECT_DOUBLE_EQ(note->width(), 440 - 44 - 16);
    EXPECT_GT(note->property("lineCount").toInt(), 1);
}

}  // namespace
