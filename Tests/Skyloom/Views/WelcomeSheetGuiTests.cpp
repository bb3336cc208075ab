// The first-run welcome sheet presented as the main window presents it, on a real model
// over a fresh data folder: the icon (hidden from assistive technology), the count of the
// collection in the locale's grouping following the catalogue, the three points and the
// switch, off; "Start Browsing" (or Return) records what the switch shows and that the
// welcome was seen, so a new model on the folder shows no sheet; Escape always declines;
// a consent that is already the one sent shows no toast.
#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include <filesystem>

#include "Skyloom/Settings/SettingsFixture.hpp"
#include "SheetHost.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using test::ViewHarness;

namespace {

// Builds the host document with test::sheetHost around a bare WelcomeView: the sheet's name is
// "welcome" exactly while AppModel.welcomeVisible is true, and the last argument sets that flag
// back to false.
QByteArray welcomeHost() {
    return test::sheetHost("WelcomeView {}", "AppModel.welcomeVisible ? \"welcome\" : \"\"", "true",
                           "AppModel.welcomeVisible = false");
}

// Finds the sheet's parts by object name in the harness window; every lookup goes through item(),
// so each one sees the same flushed state.
struct Welcome {
    ViewHarness& harness;

    QQuickItem* item(const QString& name) const {
        // Runs pending deferred deletions first, so an item whose deletion was only posted when
        // the sheet closed is not found; waitGone depends on item("welcomeView") turning null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return test::findItem(harness.window(), name);
    }
    void waitShown() const {
        // "startBrowsing" is the sign that the sheet is built; waiting one more frame lets
        // visibility, width and image status settle before the tests read them.
        ASSERT_TRUE(test::runUntil([&] { return item("startBrowsing") != nullptr; }));
        test::waitForFrame(harness.window());
    }
    // Dereferences the lookup, so it must only be called while the sheet is shown.
    bool switchOn() const { return item("shareDiagnostics")->property("checked").toBool(); }
    void waitGone() const {
        // Needs both conditions: the model's flag cleared and the view's item actually gone from
        // the window.
        EXPECT_TRUE(test::runUntil([&] { return !harness.model().welcomeVisible() && item("welcomeView") == nullptr; }));
    }
    QStringList names() const {
        QStringList names;
        // Collects names in the order the accessibility tree lists them, which is the order
        // test::inOrder checks against sheetTexts.
        for (const auto& node : harness.accessibilityTree()) names << node.name;
        return names;
    }
};

// The expected accessible texts in reading order; the icon has no entry because it is kept out of
// the tree, and "2 living wallpapers" is the count of the fixture's own catalogue.
const QStringList sheetTexts = {
    "Welcome to Vividra",
    "2 living wallpapers for your Mac.",
    "Browsing streams",
    "Looking at a wallpaper does not download it. Nothing lands on your Mac until you set one, and Settings keeps "
    "the total under a limit you choose.",
    "Your collection stays here",
    "Saved wallpapers, playlists and imports live on this Mac. There is no account and nothing to sign in to.",
    "It keeps playing after you quit",
    "macOS can render your wallpaper on its own, so Vividra does not have to stay open. Turn it on under Playback "
    "whenever you like.",
    "Crash reports and how fast things ran. Never which wallpapers you choose, never what you search for. You can "
    "change this any time, and see exactly what would be sent.",
    "Share anonymous diagnostics",
    "Start Browsing",
};

}  // namespace

TEST(WelcomeSheetTest, AFreshFolderShowsTheSheetAndStartBrowsingRecordsTheSwitchOnce) {
    // US English grouping, so a count of 1204 reads as "1,204".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ViewHarness harness;
    // With the bundle's icon in the fixture's resources, the icon loads; the second test leaves it
    // out and expects a hidden icon.
    fs::copy_file(fs::path(VIVIDRA_BUNDLE_DIR) / "Contents/Resources/AppIcon.icns",
                  harness.fixture.resources / "AppIcon.icns");
    AppModel& model = harness.model();
    ASSERT_NE(harness.loadText(welcomeHost()), nullptr);
    model.presentWelcomeIfNeeded();
    ASSERT_TRUE(model.welcomeVisible());
    const Welcome welcome{harness};
    welcome.waitShown();

    EXPECT_TRUE(test::inOrder(welcome.names(), sheetTexts)) << welcome.names().join(" | ").toStdString();
    QQuickItem* icon = welcome.item("welcomeIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->property("status").toInt(), 1) << "Image.Ready";
    // No node in the tree may refer to the icon item.
    for (const auto& node : harness.accessibilityTree()) EXPECT_NE(node.object, icon) << "the icon is decoration";
    EXPECT_FALSE(welcome.switchOn());
    EXPECT_GE(welcome.item("welcomeView")->width(), 560);

    // The count follows the catalogue while the sheet is open.
    WallpaperList many(1204, model.catalog().front());
    // Each copy of the first entry gets its own key, running from 1000 at index 0 to 2203 at index
    // 1203.
    for (std::size_t index = 0; index < many.size(); ++index) many[index].key = 1000 + static_cast<std::int64_t>(index);
    model.setCatalog(many);
    EXPECT_TRUE(test::runUntil([&] { return harness.accessible("1,204 living wallpapers for your Mac.").has_value(); }));

    // Toggling the switch changes only the view: the model still has unasked consent and an unseen
    // welcome until a button is pressed.
    harness.click(welcome.item("shareDiagnostics"));
    EXPECT_TRUE(welcome.switchOn());
    EXPECT_FALSE(model.state().hasSeenWelcome);
    EXPECT_EQ(model.state().settings.telemetryConsent, TelemetryConsent::unasked) << "the switch alone records nothing";
    harness.click(welcome.item("startBrowsing"));
    welcome.waitGone();
    // Reads what the repository stored, not only the live model.
    const PersistentState saved = test::ModelFixture::repositoryState(model);
    EXPECT_EQ(saved.settings.telemetryConsent, TelemetryConsent::granted);
    ASSERT_TRUE(saved.settings.telemetryInstallID);
    // Granting creates an install ID in the uppercase 8-4-4-4-12 hexadecimal form.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(*saved.settings.telemetryInstallID))
                    .hasMatch())
        << *saved.settings.telemetryInstallID;
    EXPECT_TRUE(saved.hasSeenWelcome);
    EXPECT_EQ(model.toast(), "Diagnostics on \u2014 nothing is sent yet");

    // A second model over the same folder reads hasSeenWelcome back, so presentWelcomeIfNeeded
    // leaves the sheet closed.
    const auto again = harness.fixture.makeModel();
    again->presentWelcomeIfNeeded();
    EXPECT_FALSE(again->welcomeVisible());
}

TEST(WelcomeSheetTest, EscapeAlwaysDeclinesAndReturnFollowsTheSwitch) {
    ViewHarness harness;
    AppModel& model = harness.model();
    ASSERT_NE(harness.loadText(welcomeHost()), nullptr);
    // No icon is copied here.
    model.presentWelcomeIfNeeded();
    const Welcome welcome{harness};
    welcome.waitShown();
    // Without "AppIcon.icns" the texts start the header.
    EXPECT_FALSE(welcome.item("welcomeIcon")->isVisible());
    EXPECT_TRUE(test::inOrder(welcome.names(), sheetTexts));

    harness.click(welcome.item("shareDiagnostics"));
    ASSERT_TRUE(welcome.switchOn());
    // Escape declines even though the switch shows on.
    harness.key(Qt::Key_Escape);
    welcome.waitGone();
    PersistentState saved = test::ModelFixture::repositoryState(model);
    EXPECT_EQ(saved.settings.telemetryConsent, TelemetryConsent::declined);
    // Declining leaves no install ID stored.
    EXPECT_FALSE(saved.settings.telemetryInstallID);
    EXPECT_TRUE(saved.hasSeenWelcome);
    EXPECT_EQ(model.toast(), "Diagnostics off and cleared");

    // Already declined: Return with the switch off closes the sheet and shows no toast.
    model.setToast(std::nullopt);
    // The sheet is presented through the flag directly, because presentWelcomeIfNeeded would not
    // show it once the welcome has been seen.
    model.setWelcomeVisible(true);
    welcome.waitShown();
    EXPECT_FALSE(welcome.switchOn()) << "each presentation starts with the switch off";
    // With the switch off, Return records a decline, which matches the stored consent, so no toast
    // appears.
    harness.key(Qt::Key_Return);
    welcome.waitGone();
    EXPECT_EQ(model.toast(), std::nullopt);
    EXPECT_EQ(test::ModelFixture::repositoryState(model).settings.telemetryConsent, TelemetryConsent::declined);

    // With the switch turned on, Return records a grant, which differs from the stored decline, so
    // the toast appears.
    model.setWelcomeVisible(true);
    welcome.waitShown();
    harness.click(welcome.item("shareDiagnostics"));
    harness.key(Qt::Key_Return);
    welcome.waitGone();
    EXPECT_EQ(test::ModelFixture::repositoryState(model).settings.telemetryConsent, TelemetryConsent::granted);
    EXPECT_EQ(model.toast(), "Diagnostics on \u2014 nothing is sent yet");
}
