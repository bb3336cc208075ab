// The Downloads card: reclaiming asks first and removes exactly the downloads not saved
// ("Cancel" removes nothing); a limit outside the standard ones is offered in order and a
// lower one chosen in the picker evicts the coldest downloads; a chosen library folder
// shows its path and "Show in Finder" hands exactly it to the desktop, a folder without
// "Media" is refused; "Refresh" follows a file deleted behind the application's back.
#include <gtest/gtest.h>

#include <QLocale>
#include <QQuickItem>

#include <filesystem>

#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Support/App/UrlCapture.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace vividra;

// Three catalogue records with ids 1 to 3, used by several tests below.
std::vector<Json> threeWallpapers() {
    return {test::wallpaperRecord(1, "Aurora"), test::wallpaperRecord(2, "Beach"), test::wallpaperRecord(3, "Canyon")};
}

// Returns an empty string when the row is not in the tree, so assertions compare text instead of
// dereferencing null.
QString subtitleOf(const test::SettingsContent& content, const QString& row) {
    QQuickItem* item = content.named(row);
    return item ? item->property("subtitle").toString() : QString();
}

TEST(DownloadsCardTest, ReclaimingAsksThenRemovesExactlyTheDownloadsNotSaved) {
    test::ViewHarness harness({440, 620});
    harness.fixture.setCatalog(threeWallpapers());
    PersistentState saved;
    // Only wallpaper 1 is a favourite, which leaves 2 and 3 as the downloads not saved.
    saved.favorites = {"1"};
    StateRepository(harness.fixture.data.path()).save(saved);
    std::map<std::string, WallpaperAssets> assets;
    for (const char* id : {"1", "2", "3"}) {
        MediaAsset original = test::assetFor(std::string("original ") + id);
        // Each original is declared as 300 MB, so the two unsaved ones add up to the 600 MB shown
        // in the subtitle, the dialog and the toast.
        original.bytes = 300'000'000;
        assets.emplace(id, WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt});
    }
    // The manifest goes to both the model and its media store, and the store's call is awaited
    // before any download is written.
    const MediaManifest manifest(2, "test", *Url::parse("https://media.vividra.example/"), assets);
    harness.model().setDeliveryManifest(manifest);
    test::await(harness.model().media().setManifest(manifest));
    for (const char* id : {"1", "2", "3"})
        harness.fixture.data.write("Downloads/" + assets.at(id).original.filename(), id);
    const auto file = [&](const char* id) { return harness.fixture.data / "Downloads" / assets.at(id).original.filename(); };

    test::SettingsContent content(harness);
    // Waits until the model has found exactly the two reclaimable downloads before the subtitle is
    // read.
    ASSERT_TRUE(test::runUntil([&] { return harness.model().reclaimableDownloads().size() == 2; }));
    content.settle();
    EXPECT_EQ(subtitleOf(content, "reclaimRow"), "600 MB in 2 wallpapers you have not saved");

    content.click("reclaim");
    EXPECT_TRUE(test::inOrder(content.accessibleNames(), {"Remove 2 downloaded wallpapers?", "Remove and free 600 MB"}));
    // Cancel must hide the dialog, clear the root's reclaiming flag and leave all three files in
    // place.
    content.click("cancelReclaim");
    QObject* dialog = content.root()->findChild<QObject*>("reclaimDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_FALSE(content.root()->property("reclaiming").toBool());
    for (const char* id : {"1", "2", "3"}) EXPECT_TRUE(fs::exists(file(id))) << id;

    content.click("reclaim");
    // Confirming removes the downloads; the toast marks that the removal has finished.
    content.click("confirmReclaim");
    ASSERT_TRUE(test::runUntil([&] { return harness.model().toast().has_value(); }));
    EXPECT_EQ(harness.model().toast(), "Freed 600 MB from 2 wallpapers");
    EXPECT_TRUE(fs::exists(file("1"))) << "the favourite";
    EXPECT_FALSE(fs::exists(file("2")));
    EXPECT_FALSE(fs::exists(file("3")));
    content.settle();
    EXPECT_EQ(subtitleOf(content, "reclaimRow"), "Nothing to remove \u2014 every download is saved or in use");
    // With nothing left to reclaim, the reclaim button is disabled.
    EXPECT_FALSE(content.named("reclaim")->isEnabled());
    EXPECT_FALSE(content.root()->property("reclaiming").toBool());
}

TEST(DownloadsCardTest, ALimitOutsideTheStandardsIsOfferedAndALowerOneChosenEvictsTheColdest) {
    test::ViewHarness harness({440, 620});
    harness.fixture.setCatalog(threeWallpapers());
    PersistentState saved;
    // 7.5 GB is not one of the standard limits, so the picker inserts it in order between 5 GB and
    // 10 GB.
    saved.settings.downloadLimitBytes = 7'500'000'000;
    StateRepository(harness.fixture.data.path()).save(saved);
    // Three 800 MB files, 2.4 GB in all. The last argument rises from file 1 to file 3, and files
    // 1 and 2, the lowest, are the ones expected to go as the coldest.
    test::sparseFile(harness.fixture.data / "Downloads/1.mp4", 800'000'000, 1'600'000'000);
    test::sparseFile(harness.fixture.data / "Downloads/2.mp4", 800'000'000, 1'600'000'100);
    test::sparseFile(harness.fixture.data / "Downloads/3.mp4", 800'000'000, 1'600'000'200);

    test::SettingsContent content(harness);
    QQuickItem* box = content.named("downloadLimit");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("model").toStringList(),
              QStringList({"1 GB", "2 GB", "5 GB", "7.5 GB", "10 GB", "25 GB", "50 GB", "No limit"}));
    EXPECT_EQ(box->property("displayText").toString(), "7.5 GB");

    // Opens the menu and picks "1 GB" from it.
    content.click("downloadLimit");
    // The popup opens asynchronously, so the test waits for its opened flag before reading its
    // list.
    auto* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(test::runUntil([&] { return popup->property("opened").toBool(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    QQuickItem* first = nullptr;
    // Index 0 is the "1 GB" entry; clicking it follows the same path as a pick by the user.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    ASSERT_NE(first, nullptr);
    harness.click(first);

    // The limit is saved at once, in decimal bytes: 1 GB is 1'000'000'000.
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).settings.downloadLimitBytes, 1'000'000'000);
    ASSERT_TRUE(test::runUntil([&] { return harness.model().toast().has_value(); }));
    // Removing one file would leave 1.6 GB, still over the limit. Removing two frees 1.6 GB and
    // leaves 800 MB, which fits.
    EXPECT_EQ(harness.model().toast(), "Freed 1.6 GB to stay under your 1 GB limit");
    EXPECT_FALSE(fs::exists(harness.fixture.data / "Downloads/1.mp4"));
    EXPECT_FALSE(fs::exists(harness.fixture.data / "Downloads/2.mp4"));
    EXPECT_TRUE(fs::exists(harness.fixture.data / "Downloads/3.mp4"));
    content.settle();
    EXPECT_EQ(box->property("displayText").toString(), "1 GB");
    EXPECT_EQ(subtitleOf(content, "limitRow"),
              "800 MB of 1 GB \u00B7 wallpapers you have not saved are removed automatically, coldest first");
}

TEST(DownloadsCardTest, AChosenLibraryShowsItsPathAndShowInFinderOpensExactlyIt) {
    test::ViewHarness harness({440, 620});
    // Only the library folder has a Media folder. The dialog fake answers the two "Choose" presses
    // in that order.
    const test::TempDir library;
    library.write("Media/2.mp4", "beach");
    const test::TempDir plain;
    harness.fixture.dialogs.openAnswers = {std::vector<fs::path>{library.path()}, std::vector<fs::path>{plain.path()}};

    test::SettingsContent content(harness);
    EXPECT_EQ(content.named("libraryText")->property("text").toString(),
              "Wallpapers download when selected. You can also connect an existing offline collection.");
    // No "Show in Finder" button exists before a library has been chosen.
    EXPECT_EQ(content.named("showLibrary"), nullptr);

    content.click("chooseLibrary");
    ASSERT_TRUE(test::runUntil([&] { return harness.model().toast() == "Offline library connected"; }));
    content.settle();
    EXPECT_EQ(content.named("libraryText")->property("text").toString(), QString::fromStdString(library.path().string()));
    // The capture starts just before the click, so it records only the address this click opens.
    test::UrlCapture opened;
    content.click("showLibrary");
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(library.path().string()))});

    content.click("chooseLibrary");
    // The second answer has no Media folder, so the model raises a message instead of a toast.
    ASSERT_TRUE(test::runUntil([&] { return harness.model().message().has_value(); }));
    EXPECT_EQ(harness.model().message()->title, "Choose a wallpaper library");
}

TEST(DownloadsCardTest, RefreshFollowsAnOriginalDeletedBehindTheApplicationsBack) {
    // Setting the default locale fixes how the sizes are formatted, for example "5 KB".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    test::ViewHarness harness({440, 620});
    harness.fixture.setCatalog(threeWallpapers());
    // 3,000 and 2,000 bytes give 5 KB in all, and 2 KB once the first file is removed.
    harness.fixture.data.write("Downloads/1.mp4", std::string(3'000, 'a'));
    harness.fixture.data.write("Downloads/2.mp4", std::string(2'000, 'b'));
    test::SettingsContent content(harness);
    // The scan stores the downloads first and their bytes once the store has added them up.
    ASSERT_TRUE(test::runUntil([&] { return subtitleOf(content, "offlineRow") == "2 of 3 originals available"; }));
    EXPECT_TRUE(test::runUntil([&] { return subtitleOf(content, "originalsRow") == "5 KB"; }))
        << subtitleOf(content, "originalsRow").toStdString();

    // The file is deleted directly on disk; the rows change only after "Refresh" rescans.
    fs::remove(harness.fixture.data / "Downloads/1.mp4");
    content.click("refreshDownloads");
    EXPECT_TRUE(test::runUntil([&] { return subtitleOf(content, "offlineRow") == "1 of 3 originals available"; }));
    EXPECT_TRUE(test::runUntil([&] { return subtitleOf(content, "originalsRow") == "2 KB"; }))
        << subtitleOf(content, "originalsRow").toStdString();
}

}  // namespace
