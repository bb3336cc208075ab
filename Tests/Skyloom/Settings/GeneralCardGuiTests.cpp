// The General card: a held release leads it with its notes and "Download" hands exactly
// its address to the desktop; without one the card begins with "Launch at Login", which
// registers the autostart entry (a review build refuses and the switch stays off); "Show
// Menu Bar Icon" saves the setting and the application's tray icon follows it.
#include <gtest/gtest.h>

#include <QQuickView>

#include <filesystem>

#include "Platform/System/LoginItem.hpp"
#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "Support/App/UrlCapture.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace vividra;

// Only the notes vary between calls. The fixed address is what the Download check expects to see
// opened.
AppUpdateFeed::Release release(std::optional<std::string> notes) {
    return AppUpdateFeed::Release{.version = "2.4.1",
                                  .build = 241,
                                  .minimumSystemVersion = "1.0",
                                  .url = *Url::parse("https://downloads.vividra.example/Vividra-2.4.1.tar.gz"),
                                  .sha256 = std::string(64, 'a'),
                                  .bytes = 1000,
                                  .notes = std::move(notes)};
}

// A missing item counts as unchecked instead of being dereferenced.
bool checked(QQuickItem* item) {
    return item != nullptr && item->property("checked").toBool();
}

TEST(GeneralCardTest, AHeldReleaseLeadsTheCardAndDownloadOpensExactlyItsAddress) {
    test::ViewHarness harness({440, 620});
    harness.model().setAvailableUpdate(release("Faster posters."));
    test::SettingsContent content(harness);
    EXPECT_TRUE(test::inOrder(content.accessibleNames(), {"General", "Version 2.4.1 is available", "Faster posters.",
                                                          "Download", "Launch at Login", "Show Menu Bar Icon",
                                                          "Private by Design", "Home Page"}))
        << content.accessibleNames().join(" | ").toStdString();

    test::UrlCapture opened;
    content.click("downloadUpdate");
    // Download opens the release's address as it stands; the capture must hold exactly that one
    // URL.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl("https://downloads.vividra.example/Vividra-2.4.1.tar.gz")});
    EXPECT_TRUE(harness.model().availableUpdate().has_value()) << "the row stays";

    // Subtitles follow the held release; without one the card begins with launch at login.
    harness.model().setAvailableUpdate(release(std::nullopt));
    content.settle();
    // Without notes, the subtitle falls back to a general sentence about the new version.
    EXPECT_TRUE(harness.accessible("A newer version of Vividra has been released"));
    harness.model().setAvailableUpdate(std::nullopt);
    content.settle();
    const QStringList names = content.accessibleNames();
    // With no release held, "Launch at Login" directly follows the card's heading.
    EXPECT_EQ(names.indexOf("Launch at Login"), names.indexOf("General") + 1) << names.join(" | ").toStdString();
    EXPECT_FALSE(names.contains("Download"));
}

TEST(GeneralCardTest, LaunchAtLoginWritesTheAutostartEntryAndAReviewBuildLeavesItOff) {
    const test::TempDir config;
    // A real autostart item that writes under a temporary config folder, so the entry file the
    // test checks lies inside it.
    platform::AutostartLoginItem login("vov.azizid.Adarevo", fs::path(VIVIDRA_BUNDLE_DIR) / "Contents/MacOS/Vividra",
                                       config / "autostart");
    {
        test::ViewHarness harness({440, 620});
        // The harness uses this real item instead of its fake, so the click writes an actual
        // entry.
        harness.fixture.loginItemSource = &login;
        test::SettingsContent content(harness);
        EXPECT_FALSE(checked(content.named("launchAtLogin")));
        content.click("launchAtLogin");
        EXPECT_TRUE(fs::is_regular_file(login.entryPath()));
        EXPECT_TRUE(harness.model().loginEnabled());
        EXPECT_TRUE(checked(content.named("launchAtLogin")));
    }
    {
        test::ViewHarness harness({440, 620});
        // Preview mode is set in the bundle; the click then shows a message, the switch stays off
        // and the fake login item records no calls.
        harness.fixture.setBundle({{"SkyloomPreviewMode", "<true/>"}});
        test::SettingsContent content(harness);
        content.click("launchAtLogin");
        ASSERT_TRUE(harness.model().message().has_value());
        EXPECT_EQ(harness.model().message()->title, "Available after installation");
        EXPECT_FALSE(checked(content.named("launchAtLogin")));
        EXPECT_EQ(harness.fixture.loginItem.calls, 0);
    }
}

TEST(GeneralCardTest, MenuBarIconOffSavesTheSettingAndTheTrayIconGoesUntilItIsOnAgain) {
    // The shell fixture launches the whole application, because the tray icon belongs to the
    // delegate, not to the model.
    test::ShellFixture shell;
    AppDelegate& delegate = shell.launch();
    ASSERT_NE(delegate.statusItem(), nullptr);
    delegate.openSettings();
    QQuickView& window = *delegate.settingsWindow();
    ASSERT_TRUE(test::runUntil([&] { return window.isExposed(); }));
    test::SettingsContent content(window, window.rootObject());

    content.click("showMenuBar");
    // One click both saves showMenuBar as false and removes the status item.
    EXPECT_FALSE(test::ModelFixture::repositoryState(*delegate.model()).settings.showMenuBar);
    EXPECT_EQ(delegate.statusItem(), nullptr);
    EXPECT_FALSE(checked(content.named("showMenuBar")));

    content.click("showMenuBar");
    EXPECT_TRUE(test::ModelFixture::repositoryState(*delegate.model()).settings.showMenuBar);
    // Switching it back on saves true and creates a new status item.
    EXPECT_NE(delegate.statusItem(), nullptr);
}

}  // namespace
