// The self-check's report: the document's members and counts, the "build" text from the
// bundle, the write into the data folder (replacing a link or FIFO at its name, never
// through it) and the same text on standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/SelfCheck/CheckList.hpp"
#include "Skyloom/SelfCheck/SelfCheckReport.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

namespace fs = std::filesystem;
namespace SelfCheck = vividra::SelfCheck;
using vividra::Json;
using vividra::test::TempDir;

// Reads the whole file as bytes. A missing file fails to open, and the read then yields an empty
// string.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SelfCheckReport, CountsPassedAndFailedEntriesAndKeepsTheirOrder) {
    SelfCheck::CheckList checks;
    // record builds a {name, pass, detail} entry. append keeps an entry with extra members as
    // given. Duplicate names stay as separate entries in order.
    checks.record("catalog-count", false, "13 wallpapers; manifest 13");
    checks.record("unique-identities", true, "");
    checks.append(Json{{"name", "steady-4k-playback-sample"},
                       {"pass", true},
                       {"cpuPercentOneCore", 41.5},
                       {"sampleSeconds", 8.01},
                       {"maxResidentBytes", 123456789},
                       {"detail", "One 8-second observation; no comparative performance claim"}});
    checks.record("catalog-count", true, "again");

    const Json document = SelfCheck::reportDocument(checks, "1.0.0-1", "Debian, kernel 6.1");
    // Exactly five members: build, os, passed, failed and checks.
    EXPECT_EQ(document.size(), 5u);
    EXPECT_EQ(document["build"], "1.0.0-1");
    EXPECT_EQ(document["os"], "Debian, kernel 6.1");
    // Three passes: unique-identities, the playback sample and the second catalog-count. The first
    // catalog-count is the one failure.
    EXPECT_EQ(document["passed"], 3);
    EXPECT_EQ(document["failed"], 1);
    ASSERT_EQ(document["checks"].size(), 4u);
    EXPECT_EQ(document["checks"][0], (Json{{"name", "catalog-count"}, {"pass", false}, {"detail", "13 wallpapers; manifest 13"}}));
    // Extra members of an appended entry survive into the document unchanged.
    EXPECT_EQ(document["checks"][2]["maxResidentBytes"], 123456789);
    EXPECT_EQ(document["checks"][3]["detail"], "again");
    EXPECT_FALSE(SelfCheck::allPassed(checks));
}

TEST(SelfCheckReport, TheResultIsTrueOnlyWhenEveryEntryHasPassTrue) {
    const struct {
        std::vector<Json> entries;
        bool result;
    } cases[] = {
        {{}, true},
        {{Json{{"name", "a"}, {"pass", true}, {"detail", ""}}}, true},
        {{Json{{"name", "a"}, {"pass", true}, {"detail", ""}}, Json{{"name", "b"}, {"pass", false}, {"detail", ""}}},
         false},
        // Not a Boolean: neither passed nor failed, and the run did not pass.
        {{Json{{"name", "a"}, {"pass", 1}, {"detail", ""}}}, false},
        {{Json{{"name", "a"}, {"detail", ""}}}, false},
    };
    for (const auto& row : cases) {
        const SelfCheck::CheckList checks{.entries = row.entries};
        EXPECT_EQ(SelfCheck::allPassed(checks), row.result) << Json(row.entries).dump();
        const Json document = SelfCheck::reportDocument(checks, "b", "o");
        // An entry whose pass is missing or not a Boolean is counted in neither total, so the sum
        // can fall below the number of entries.
        EXPECT_LE(document["passed"].get<int>() + document["failed"].get<int>(), static_cast<int>(row.entries.size()));
    }
}

TEST(SelfCheckReport, BuildTextFromTheBundlesVersions) {
    const struct {
        std::string plist;
        std::string build;
    } cases[] = {
        {"<key>CFBundleShortVersionString</key><string>1.0.0</string><key>CFBundleVersion</key><string>1</string>",
         "1.0.0-1"},
        {"", "development-0"},
        {"<key>CFBundleVersion</key><string>12</string>", "development-12"},
        {"<key>CFBundleShortVersionString</key><real>2.5</real><key>CFBundleVersion</key><integer>57</integer>",
         "2.5-57"},
    };
    for (const auto& row : cases) {
        const TempDir folder;
        folder.write("Vividra.app/Contents/Info.plist",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + row.plist +
                         "\n</dict>\n</plist>\n");
        const auto bundle = vividra::platform::AppBundle::at(folder / "Vividra.app");
        EXPECT_EQ(SelfCheck::buildText(bundle), row.build) << row.plist;
    }
    // The system text carries ", kernel " as in "Debian, kernel 6.1".
    EXPECT_NE(SelfCheck::systemText().find(", kernel "), std::string::npos);
}

TEST(SelfCheckReport, WritesThePrettySortedDocumentIntoANewFolderAndPrintsItWithALineFeed) {
    const TempDir root;
    const fs::path data = root / "made/with/parents";
    SelfCheck::CheckList checks;
    checks.record("b-check", true, "");
    std::string printed;
    // finish creates the missing parents, writes self-check.json, passes the same text plus a line
    // feed to print, and returns whether every entry passed.
    const bool result = SelfCheck::finish(data, checks, "1.0.0-1", "os",
                                          [&](const std::string& text) { printed += text; });
    EXPECT_TRUE(result);
    const std::string file = readFile(data / "self-check.json");
    // The file itself does not end with the line feed that print receives.
    EXPECT_EQ(printed, file + "\n");
    EXPECT_EQ(Json::parse(file), SelfCheck::reportDocument(checks, "1.0.0-1", "os"));
    // Sorted keys at every level, one member per line.
    EXPECT_LT(file.find("\"build\""), file.find("\"checks\""));
    EXPECT_LT(file.find("\"failed\""), file.find("\"os\""));
    EXPECT_LT(file.find("\"detail\""), file.find("\"name\""));
    // Two-space indentation and ": " between key and value.
    EXPECT_NE(file.find("\n  \"passed\": 1"), std::string::npos);

    // A second run replaces the report.
    checks.record("a-check", false, "x");
    // The new failed entry makes finish return false, and the replaced file now counts one
    // failure.
    EXPECT_FALSE(SelfCheck::finish(data, checks, "1.0.0-1", "os", [](const std::string&) {}));
    EXPECT_EQ(Json::parse(readFile(data / "self-check.json"))["failed"], 1);
}

TEST(SelfCheckReport, AFolderThatCannotBeWrittenStillPrintsTheReport) {
    // Root ignores the permission bits, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const TempDir data;
    fs::permissions(data.path(), fs::perms::owner_read | fs::perms::owner_exec);
    SelfCheck::CheckList checks;
    checks.record("x", false, "");
    std::string printed;
    // The only check fails, so false is expected either way. The point is that print still
    // receives the whole report when the write fails.
    EXPECT_FALSE(SelfCheck::finish(data.path(), checks, "b", "o", [&](const std::string& text) { printed = text; }));
    // Permissions are given back before checking, so the folder can be read and later removed.
    fs::permissions(data.path(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(data / "self-check.json"));
    EXPECT_EQ(Json::parse(printed), SelfCheck::reportDocument(checks, "b", "o"));
    EXPECT_EQ(printed.back(), '\n');
}

// For each planted kind, finish still returns true and prints the report. Nothing outside the tree
// changes, and the entry is never opened in a way that waits.
TEST(SelfCheckReport, AnEntryAtTheReportsNameIsReplacedNeverWrittenThroughOrWaitedOn) {
    for (const vividra::test::Planted kind : vividra::test::everyPlanted) {
        SCOPED_TRACE(vividra::test::describe(kind));
        const TempDir data;
        vividra::test::PlantedEntries planted;
        planted.plant(data / "self-check.json", kind);
        SelfCheck::CheckList checks;
        checks.record("x", true, "");
        std::string printed;
        EXPECT_TRUE(SelfCheck::finish(data.path(), checks, "b", "o", [&](const std::string& text) { printed = text; }));
        EXPECT_EQ(Json::parse(printed), SelfCheck::reportDocument(checks, "b", "o"));
        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
        // A planted folder stays a folder. Every other kind is replaced by a plain file that holds
        // the printed text minus its line feed.
        if (kind == vividra::test::Planted::folder) {
            EXPECT_TRUE(fs::is_directory(data / "self-check.json"));
        } else {
            ASSERT_TRUE(vividra::test::isPlainFile(data / "self-check.json"));
            EXPECT_EQ(readFile(data / "self-check.json") + "\n", printed);
        }
    }
}

}  // namespace
