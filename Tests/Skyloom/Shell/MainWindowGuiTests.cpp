// The main and settings windows as a user meets them on a desktop with a window manager:
// made on first use, placed, hidden on close and shown again, following minimising and
// hiding in `browserVisible`, and the main window's frame kept for the next launch.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include "Skyloom/Shell/ShellFixture.hpp"
#include "Skyloom/Shell/WindowFit.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace {

namespace test = vividra::test;
namespace windowFit = vividra::windowFit;
using vividra::AppModel;

// Each test gets a fresh fixture whose `delegate` it drives; most go through `launched()`, but
// some build their own delegate so they can hook the model factory or swap the bundle before
// launching.
class MainWindow : public testing::Test, public test::ShellFixture {
protected:
    // Launches normally and waits until the main window is on screen.
    QQuickView& launched() {
        // `EXPECT_TRUE` is used instead of `ASSERT_TRUE` because gtest's fatal assertions only
        // work in functions that return void; a timeout is recorded as a failure and the window is
        // still returned.
        launch();
        EXPECT_TRUE(test::runUntil([&] { return delegate->mainWindow() && delegate->mainWindow()->isExposed(); }));
        return *delegate->mainWindow();
    }

    // Dereferences the delegate's model, so it is valid only after a launch has made the delegate.
    AppModel& model() const { return *delegate->model(); }
};

TEST_F(MainWindow, ANormalLaunchShowsTheFittedWindowBeforeTheWelcomeAndEndsTheLaunchSpan) {
    // The recorder is shared across the process, so launches recorded by earlier tests are counted
    // first; the later size check then looks only for this launch's single sample.
    const std::size_t launchesBefore =
        vividra::PerformanceRecorder::shared().samples(vividra::PerformanceSpan::appLaunch).size();
    // Stays empty until `welcomeVisibleChanged` first fires, so the later comparison with `true`
    // fails both when the signal never came and when the window was still hidden at that moment.
    std::optional<bool> windowShownAtWelcome;
    auto environment = delegateEnvironment();
    // Wraps the fixture's model factory: the original factory makes the model, then the model's
    // welcome signal is hooked to record whether the main window is already visible, which is how
    // the test proves the window shows first.
    environment.makeModel = [this, &windowShownAtWelcome, make = environment.makeModel](const auto& resources, const auto& folder,
                                                                   auto& dialogs, auto* defaults) {
        auto made = make(resources, folder, dialogs, defaults);
        QObject::connect(made.get(), &AppModel::welcomeVisibleChanged, [this, &windowShownAtWelcome] {
            windowShownAtWelcome = delegate->mainWindow() && delegate->mainWindow()->isVisible();
        });
        return made;
    };
    // The delegate is built by hand around a begun appLaunch span, so the test can check that
    // finishing the launch ends it.
    delegate = std::make_unique<vividra::AppDelegate>(
        vividra::Diagnostics::begin(vividra::PerformanceSpan::appLaunch, ""), std::move(environment));
    delegate->applicationDidFinishLaunching();
    // A fatal assertion here, because the rest of the test dereferences the window.
    ASSERT_TRUE(test::runUntil([&] { return delegate->mainWindow()->isExposed(); }));
    QQuickView& window = *delegate->mainWindow();

    EXPECT_EQ(window.title(), "Vividra");
    EXPECT_FALSE(window.flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.minimumSize(), QSize(960, 680));
    // The first launch has no saved frame, so the window must take the `windowFit::fitted` frame
    // for the primary screen's available area.
    EXPECT_EQ(window.geometry(), windowFit::fitted(QGuiApplication::primaryScreen()->availableGeometry()));
    ASSERT_NE(window.rootObject(), nullptr) << "the main view did not load";
    EXPECT_EQ(window.rootObject()->objectName(), "mainWindow");
    EXPECT_EQ(window.rootObject()->size(), QSizeF(window.size()));
    EXPECT_NE(window.rootObject()->findChild<QQuickItem*>(QStringLiteral("mainView")), nullptr);
    EXPECT_TRUE(model().browserVisible());
    EXPECT_TRUE(model().welcomeVisible());
    EXPECT_EQ(windowShownAtWelcome, true);
    // The span has been ended, not kept: the delegate no longer holds it and exactly one new
    // successful sample exists.
    EXPECT_FALSE(delegate->holdsLaunchSpan());
    const auto samples = vividra::PerformanceRecorder::shared().samples(vividra::PerformanceSpan::appLaunch);
    ASSERT_EQ(samples.size(), launchesBefore + 1);
    EXPECT_TRUE(samples.back().succeeded);
    EXPECT_EQ(givenDataFolder, std::nullopt);
    EXPECT_EQ(schemeRegistrations, 1);
    // The app must outlive its last closed window, which the close-and-reopen behaviour below
    // depends on.
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(MainWindow, ClosingHidesTheWindowAndAReopenShowsTheSameOne) {
    QQuickView& window = launched();
    // Closing only hides the view: the delegate keeps the same `QQuickView`, and the browser flag
    // drops.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(model().browserVisible());
    EXPECT_EQ(delegate->mainWindow(), &window);

    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(delegate->mainWindow(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(model().browserVisible());
    // Exposure arrives later than visibility, so the flag is checked again afterwards to show that
    // the exposure event does not reset it.
    ASSERT_TRUE(test::runUntil([&] { return window.isExposed(); }));
    EXPECT_TRUE(model().browserVisible());
}

TEST_F(MainWindow, MinimisingAndRestoringFollowTheBrowserFlag) {
    QQuickView& window = launched();
    window.showMinimized();
    // Minimising goes through the window manager asynchronously, so the test waits for the flag to
    // follow.
    ASSERT_TRUE(test::runUntil([&] { return !model().browserVisible(); }));
    // Exposure and the window's state agree for as long as it stays minimised.
    test::runOneTurn();
    EXPECT_FALSE(model().browserVisible());

    // `openMain` has to restore a minimised window too, bringing its state back to
    // `Qt::WindowNoState`.
    delegate->openMain();
    EXPECT_TRUE(test::runUntil([&] {
        return window.isExposed() && window.windowState() == Qt::WindowNoState && model().browserVisible();
    }));
}

TEST_F(MainWindow, HidingTheApplicationHidesEveryWindowUntilTheMainWindowOpens) {
    QQuickView& main = launched();
    // The settings window is opened so the hide has two windows to act on.
    delegate->openSettings();
    QQuickView& settings = *delegate->settingsWindow();
    delegate->hide();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(model().browserVisible());

    // Opening the main window also ends the hidden state, and every window that was shown before
    // the hide comes back.
    delegate->openMain();
    EXPECT_FALSE(delegate->isHidden());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(model().browserVisible());

    // Unhidden without a visible main window, the browser stays unseen.
    main.close();
    delegate->hide();
    delegate->unhide();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(model().browserVisible());
}

TEST_F(MainWindow, TheSettingsWindowIsMadeOnceCentredAtItsFixedSize) {
    launched();
    delegate->openSettings();
    QQuickView* settings = delegate->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return settings->isExposed(); }));
    EXPECT_EQ(settings->title(), "Vividra Settings");
    EXPECT_EQ(settings->size(), QSize(440, 620));
    // Equal minimum and maximum sizes make the settings window fixed-size.
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize());
    EXPECT_EQ(settings->geometry(), windowFit::centred({440, 620}, QGuiApplication::primaryScreen()->availableGeometry()));
    ASSERT_NE(settings->rootObject(), nullptr);
    EXPECT_EQ(settings->rootObject()->objectName(), "settingsView");
    settings->close();
    // A second open after a close reuses the one window that was made instead of making another.
    delegate->openSettings();
    EXPECT_EQ(delegate->settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    // The settings window says nothing about the browser.
    EXPECT_TRUE(model().browserVisible());
}

TEST_F(MainWindow, TheNextLaunchPutsTheWindowWhereTheLastOneLeftIt) {
    QQuickView& window = launched();
    const QRect moved(140, 120, 1100, 760);
    window.setGeometry(moved);
    // The window manager applies the new frame asynchronously, so the test waits until the view
    // reports it.
    ASSERT_TRUE(test::runUntil([&] { return window.geometry() == moved; }));
    // The frame is expected to be kept at termination; resetting the delegate then makes
    // `launched()` build a fresh delegate that reads it back.
    delegate->applicationWillTerminate();
    delegate.reset();

    QQuickView& next = launched();
    EXPECT_EQ(next.geometry(), moved);
}

TEST_F(MainWindow, AboutNamesTheApplicationItsVersionAndItsCredits) {
    launched();
    // The fixture's bundle has no version, so this first about box reports "Development".
    delegate->about();
    // A bundle that gives its version.
    const test::TempDir other;
    other.write("Vividra.app/Contents/Info.plist",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "<key>CFBundleShortVersionString</key><string>2.1</string>\n</dict>\n</plist>\n");
    const auto versionedBundle = vividra::platform::AppBundle::at(other / "Vividra.app");
    auto environment = delegateEnvironment();
    // The delegate keeps only a pointer to the bundle; `versionedBundle` is declared earlier in
    // the same scope, so it outlives `versioned`.
    environment.bundle = &versionedBundle;
    vividra::AppDelegate versioned(vividra::Diagnostics::begin(vividra::PerformanceSpan::appLaunch, ""),
                                   std::move(environment));
    versioned.about();

    // Both delegates report through the fixture's single `dialogs`, so the entries arrive in call
    // order.
    ASSERT_EQ(dialogs.abouts.size(), 2u);
    EXPECT_EQ(dialogs.abouts[0].name, "Vividra");
    EXPECT_EQ(dialogs.abouts[0].version, "Development");
    EXPECT_EQ(dialogs.abouts[1].version, "2.1");
    EXPECT_EQ(dialogs.abouts[0].credits,
              "Vividra is built independently by Orvane. Original artwork belongs to its respective creators.");
}

}  // namespace

