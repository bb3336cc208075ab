// The Diagnostics and App Data cards in the settings content over a real model: a fresh
// state shows three rows with "Show…" disabled; the switch grants (adding the identifier
// row, whose "Reset" renews the identifier) and declines, never "unasked"; the crash line
// counts the reports in the home folder and "Show in Finder" hands over their folder;
// "Clear" empties the poster memory (the files stay) and "Open" hands over the data folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <string>

#include "Skyloom/Diagnostics/CrashReports.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Skyloom/Views/Settings/DiagnosticsRules.hpp"
#include "Support/App/ChildTest.hpp"
#include "Support/App/UrlCapture.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace vividra;

// Qt copies of the card's fixed consent and identifier texts, used in the expected name lists.
const QString consentText = QString::fromUtf8(diagnosticsCard::consentText.data());
const QString identifierText = QString::fromUtf8(diagnosticsCard::identifierText.data());

// The card's accessible names from its title to the next card's.
QStringList cardNames(const test::SettingsContent& content) {
    const QStringList names = content.accessibleNames();
    const auto from = names.indexOf("Diagnostics");
    // Keeps the names from "Diagnostics" up to, but not including, the first "App Data" after it.
    return names.mid(from, names.indexOf("App Data", from) - from);
}

TEST(DiagnosticsCardTest, TheSwitchGrantsAndDeclinesAndTheIdentifierRowComesAndGoesWithIt) {
    // A real model and view at a 440 by 620 size, so the card's rows are built as they would be in
    // the app.
    test::ViewHarness harness({440, 620});
    test::SettingsContent content(harness);
    AppModel& model = harness.model();
    QQuickItem* show = content.named("showReport");
    ASSERT_NE(show, nullptr);

    // A fresh state: off, nothing collected, "Show…" disabled, three rows.
    EXPECT_EQ(cardNames(content),
              (QStringList{"Diagnostics", "Share Diagnostics", consentText, "Share diagnostics", "What Would Be Sent",
                           "Nothing is being collected", "Show\u2026", "Crash Reports",
                           "macOS has recorded none for Vividra", "Show in Finder"}));
    // A fresh state is neither granted nor declined, and the switch shows off.
    EXPECT_FALSE(content.named("shareDiagnostics")->property("checked").toBool());
    EXPECT_FALSE(show->isEnabled());

    // Turning the switch on saves the consent as granted together with a new install identifier.
    // It also enables "Show…", changes the status line and adds the identifier row.
    content.click("shareDiagnostics");
    PersistentState saved = test::ModelFixture::repositoryState(model);
    EXPECT_EQ(saved.settings.telemetryConsent, TelemetryConsent::granted);
    ASSERT_TRUE(saved.settings.telemetryInstallID);
    EXPECT_EQ(model.toast(), "Diagnostics on \u2014 nothing is sent yet");
    EXPECT_TRUE(content.named("shareDiagnostics")->property("checked").toBool());
    EXPECT_TRUE(show->isEnabled());
    EXPECT_EQ(cardNames(content),
              (QStringList{"Diagnostics", "Share Diagnostics", consentText, "Share diagnostics", "What Would Be Sent",
                           "Nothing has been sent. There is no endpoint yet \u2014 read the exact report first.",
                           "Show\u2026", "Crash Reports", "macOS has recorded none for Vividra", "Show in Finder",
                           "Diagnostics Identifier", identifierText, "Reset"}))
        << "the consent text is the same in both states; the row never shows the identifier";

    const std::string first = *saved.settings.telemetryInstallID;
    // Reset saves a different identifier and keeps consent granted.
    content.click("resetIdentifier");
    saved = test::ModelFixture::repositoryState(model);
    ASSERT_TRUE(saved.settings.telemetryInstallID);
    EXPECT_NE(*saved.settings.telemetryInstallID, first);
    EXPECT_EQ(model.toast(), "New diagnostics identifier");
    EXPECT_FALSE(cardNames(content).contains(QString::fromStdString(*saved.settings.telemetryInstallID)));

    // Off declines (never "unasked") and takes the identifier row away.
    content.click("shareDiagnostics");
    // Turning the switch off saves the consent as declined, not as never asked, and removes the
    // identifier.
    saved = test::ModelFixture::repositoryState(model);
    EXPECT_EQ(saved.settings.telemetryConsent, TelemetryConsent::declined);
    EXPECT_FALSE(saved.settings.telemetryInstallID);
    EXPECT_EQ(model.toast(), "Diagnostics off and cleared");
    EXPECT_FALSE(show->isEnabled());
    // Rows removed with deferred deletion stay findable until DeferredDelete events run, so
    // named() would still find "resetIdentifier" without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content.named("resetIdentifier"), nullptr);
    EXPECT_FALSE(cardNames(content).contains("Diagnostics Identifier"));
    EXPECT_TRUE(cardNames(content).contains(consentText));
}

// The crash folder is taken from the home folder once per process: the test runs in a child
// of this program with a home of its own.
TEST(DiagnosticsCardCrashReportsTest, TheCrashLineCountsTheHomesReportsAndShowInFinderHandsOverTheirFolder) {
    constexpr const char* childVariable = "VIVIDRA_CRASH_REPORTS_CHILD";
    // The crash folder is fixed once per process. The parent sets HOME to a temporary folder,
    // marks the child, runs this same test in a child process and returns; the child takes the
    // other branch.
    if (qEnvironmentVariable(childVariable) != QLatin1String("1")) {
        const test::TempDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        EXPECT_TRUE(test::runTestInChild(
            QStringLiteral("DiagnosticsCardCrashReportsTest.TheCrashLineCountsTheHomesReportsAndShowInFinderHandsOverTheirFolder"),
            environment));
        return;
    }
    const fs::path home = qEnvironmentVariable("HOME").toStdString();
    // The folder is Library/Logs/DiagnosticReports under HOME.
    ASSERT_EQ(CrashReports::directory(), home / "Library/Logs/DiagnosticReports");
    // Creates the folder if needed and writes a small two-line report with the given name.
    const auto write = [&](const std::string& name) {
        fs::create_directories(home / "Library/Logs/DiagnosticReports");
        std::ofstream(home / "Library/Logs/DiagnosticReports" / name) << "{}\n{}";
    };
    write("Vividra-2026-12-01-100000.ips");
    write("Vividra-2026-12-02-100000.ips");
    // This file carries another app's name, so it is not counted and the line reads 2.
    write("Other-2026-12-02-100000.ips");

    test::ViewHarness harness({440, 620});
    PersistentState declined;
    declined.settings.telemetryConsent = TelemetryConsent::declined;
    // Declined consent is saved before the content is built, so the line says nothing is read
    // while diagnostics are off.
    StateRepository(harness.fixture.data.path()).save(declined);
    test::SettingsContent content(harness);
    EXPECT_TRUE(cardNames(content).contains(
        "macOS has recorded 2 for Vividra. Nothing is read from them while diagnostics are off."))
        << cardNames(content).join(" | ").toStdString();

    // opened collects the URLs the clicks hand over.
    test::UrlCapture opened;
    content.click("showCrashReports");
    EXPECT_EQ(opened.urls,
              QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((home / "Library/Logs/DiagnosticReports").string()))});

    content.click("shareDiagnostics");
    // With diagnostics on, the same count says the signatures are included.
    EXPECT_TRUE(cardNames(content).contains("macOS has recorded 2 for Vividra. Their signatures are included."));
}

// A small picture file.
fs::path poster(const fs::path& file) {
    // Writes a 64 by 36 solid picture, creating its folder. Qt picks the format from the ".png"
    // suffix.
    fs::create_directories(file.parent_path());
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    return file;
}

TEST(AppDataCardTest, ClearEmptiesThePosterMemoryButNotTheFilesAndOpenHandsOverTheDataFolder) {
    test::ViewHarness harness({440, 620});
    test::SettingsContent content(harness);
    AppModel& model = harness.model();
    const fs::path first = poster(model.dataRoot() / "Posters/1.png");
    const fs::path second = poster(model.dataRoot() / "Posters/2.png");
    // Loading each file through the shared cache puts it in memory. Other images may already be
    // there, hence at least 2.
    ASSERT_TRUE(PosterCache::shared().image(first));
    ASSERT_TRUE(PosterCache::shared().image(second));
    ASSERT_GE(PosterCache::shared().count(), 2u);

    EXPECT_TRUE(test::inOrder(content.accessibleNames(),
                              {"App Data", "Thumbnails in Memory", "Free the temporary in-memory image cache", "Clear",
                               "Your Library Data", "Favorites, playlists, imports, and settings", "Open"}));
    content.click("clearThumbnails");
    // Clear leaves the cache with nothing in memory, but both files stay on disk.
    EXPECT_EQ(PosterCache::shared().count(), 0u);
    EXPECT_TRUE(fs::is_regular_file(first) && fs::is_regular_file(second));
    EXPECT_EQ(model.toast(), "Thumbnail memory cleared");

    test::UrlCapture opened;
    content.click("openDataFolder");
    // Open hands over the model's data folder as a local file URL.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(model.dataRoot().string()))});
}

}  // namespace
