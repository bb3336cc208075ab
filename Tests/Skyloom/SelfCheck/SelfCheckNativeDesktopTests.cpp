// The self-check's wallpaper-store and native-desktop checks: the store is only read and
// judged with no extra keys permitted, the advisory is summarised as stored, and the probe
// services read the probe file when prepared and keep its assignments when publishing; the
// probe folder is a real folder of the data folder, whatever had its name but a user's file,
// which stays.
#include <gtest/gtest.h>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/NativeDesktopChecks.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/UserFile.hpp"
#include "WallpaperCore/Catalog/NativeDesktopAdvisory.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

namespace {

namespace fs = std::filesystem;
namespace SelfCheck = vividra::SelfCheck;
namespace test = vividra::test;
using vividra::Json;

// Wraps the given members in a property-list dictionary, so each case varies only the store's
// top-level keys.
std::string plistDictionary(const std::string& members) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" + members +
           "</dict>\n</plist>\n";
}

class SelfCheckNativeDesktop : public testing::Test, public test::ModelFixture {
protected:
    // Every run uses the temporary home and the system version "26.1.0", which is why every layout
    // detail begins "macOS 26.1.0:".
    SelfCheck::CheckList run(vividra::AppModel& model) {
        SelfCheck::CheckList checks;
        test::await(SelfCheck::nativeDesktopChecks(model, checks, {.home = home.path(), .systemVersion = "26.1.0"}));
        return checks;
    }
    void writeStore(const std::string& bytes) const {
        // The store is placed at NativeDesktopService::storePath under the temporary home, which
        // is where the check reads it.
        home.write(std::string(vividra::NativeDesktopService::storePath), bytes);
    }

    // A fresh home per test, so a test that writes no store has none.
    test::TempDir home;
};

TEST_F(SelfCheckNativeDesktop, WithoutAStoreAllSixPassAndTheProbeStaysInTheDataFolder) {
    const auto model = makeModel();
    // The six entries come in a fixed order: store layout, advisory, kill switch, then three
    // checks on probe services.
    const SelfCheck::CheckList checks = run(*model);
    const std::vector<Json> expected{
        {{"name", "wallpaper-store-layout-is-supported"}, {"pass", true}, {"detail", "macOS 26.1.0: no wallpaper store to edit"}},
        {{"name", "native-desktop-advisory-is-well-formed"}, {"pass", true}, {"detail", "no advisory published"}},
        {{"name", "native-desktop-kill-switch-blocks-this-version"}, {"pass", true}, {"detail", ""}},
        {{"name", "native-desktop-config-not-read-during-init"}, {"pass", true}, {"detail", "defaults until prepared"}},
        {{"name", "native-desktop-config-read-when-prepared"}, {"pass", true}, {"detail", "paused true, 1 assignment(s)"}},
        {{"name", "native-desktop-publish-keeps-earlier-assignments"},
         {"pass", true},
         {"detail", "2 assignment(s) after publishing without preparing"}},
    };
    // The prepared service read "paused true" and one assignment from the probe file. The second
    // service published without preparing and still ended with two assignments.
    EXPECT_EQ(checks.entries, expected);
    // The probe file holds what the second service published; the model's own service is untouched.
    const fs::path probe = model->dataRoot() / "NativeDesktopProbe" / std::string(vividra::NativeDesktopConfiguration::filename);
    const auto published = vividra::NativeDesktopConfiguration::decode(vividra::platform::files::read(probe));
    EXPECT_EQ(published.assignments.size(), 2u);
    // The file ends with paused false although the prepared service read true, while both
    // assignments are kept.
    EXPECT_FALSE(published.paused);
    // The model's own service gained no assignment, so the probes run on separate services with
    // their own file.
    EXPECT_TRUE(model->nativeDesktop().configuration().assignments.empty());
}

TEST_F(SelfCheckNativeDesktop, TheStoreIsJudgedWithNoExtraKeysAndOnlyRead) {
    const struct {
        std::string store;
        bool pass;
        std::string detail;
    } cases[] = {
        {"not a property list", true, "macOS 26.1.0: no wallpaper store to edit"},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", true, "macOS 26.1.0: no wallpaper store to edit"},
        {plistDictionary(""), false, "macOS 26.1.0: 'SystemDefault' is missing or is not a dictionary"},
        {plistDictionary("<key>SystemDefault</key><dict><key>Desktop</key><dict/></dict><key>Displays</key><dict/>"
                         "<key>AllSpacesAndDisplays</key><string>$null</string>"),
         true, "macOS 26.1.0: known layout, AllSpacesAndDisplays, Displays, SystemDefault"},
        {plistDictionary("<key>Bogus</key><string>x</string>"), false, "macOS 26.1.0: unknown top-level key 'Bogus'"},
    };
    for (const auto& row : cases) {
        writeStore(row.store);
        // A new model for each row, so each store is judged on its own.
        const auto model = makeModel();
        const SelfCheck::CheckList checks = run(*model);
        // Only entry 0, the layout check, depends on the store.
        EXPECT_EQ(checks.entries.at(0)["pass"], row.pass) << row.store;
        EXPECT_EQ(checks.entries.at(0)["detail"], row.detail) << row.store;
        // The store's bytes are unchanged after the run: the check only reads it.
        EXPECT_EQ(vividra::platform::files::read(home / std::string(vividra::NativeDesktopService::storePath)), row.store);
    }
}

TEST_F(SelfCheckNativeDesktop, AnEntryInPlaceOfTheProbeFolderIsReplacedByARealOne) {
    const fs::path probe = data / "NativeDesktopProbe";
    // For every kind of entry the helper can plant, the probe name is cleared and then taken by
    // that entry before the run.
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        fs::remove_all(probe);
        test::PlantedEntries planted;
        planted.plant(probe, kind, /*folderName*/ true);
        const auto model = makeModel();
        const SelfCheck::CheckList checks = run(*model);
        ASSERT_EQ(checks.entries.size(), 6u);
        // Whatever stood at the name, all six checks pass once the probe folder has been replaced.
        for (const Json& entry : checks.entries) EXPECT_EQ(entry["pass"], true) << entry.dump();
        // symlink_status does not follow links, so a link to a folder would report as a symlink
        // and fail here.
        EXPECT_EQ(fs::symlink_status(probe).type(), fs::file_type::directory);
        EXPECT_TRUE(test::isPlainFile(probe / std::string(vividra::NativeDesktopConfiguration::filename)));
        // Nothing outside the tree is changed, and the planted entry is never waited on.
        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
    }
}

TEST_F(SelfCheckNativeDesktop, AUsersFileAtTheProbeFoldersNameStaysAndFailsTheProbeChecks) {
    // A user's file at the probe folder's name is left exactly as it was.
    const test::UserFile file(data / "NativeDesktopProbe");
    const auto model = makeModel();
    const SelfCheck::CheckList checks = run(*model);
    EXPECT_TRUE(file.unchanged()) << file.describe();
    // No probe file could be written: the prepared service reads defaults, and the second
    // one has no earlier assignment to keep.
    ASSERT_EQ(checks.entries.size(), 6u);
    // Entries 0 to 3 (store, advisory, kill switch, not read during init) do not need the probe
    // file, so they still pass.
    for (std::size_t index = 0; index < 4; ++index) EXPECT_EQ(checks.entries[index]["pass"], true) << index;
    EXPECT_EQ(checks.entries[4]["name"], "native-desktop-config-read-when-prepared");
    EXPECT_EQ(checks.entries[4]["pass"], false);
    EXPECT_EQ(checks.entries[5]["name"], "native-desktop-publish-keeps-earlier-assignments");
    EXPECT_EQ(checks.entries[5]["pass"], false);
}

TEST(SelfCheckNativeDesktopAdvisory, TheSummaryListsTheBlockedVersionsAsStored) {
    const struct {
        std::vector<std::string> versions;
        std::string summary;
    } cases[] = {
        {{}, "blocks "},
        {{"26.1"}, "blocks 26.1"},
        {{"26.1", "15.0", "26.1"}, "blocks 26.1, 15.0, 26.1"},
    };
    // The versions are joined as stored, with no sorting and no removal of duplicates. An empty
    // list still gives "blocks " with its trailing space.
    for (const auto& row : cases) {
        EXPECT_EQ(SelfCheck::advisorySummary(vividra::NativeDesktopAdvisory{.blockedVersions = row.versions}), row.summary);
    }
}

}  // namespace
