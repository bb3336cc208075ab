// The media block over a data folder where its own names are taken by something else: a
// link into a folder outside, a dangling link, a FIFO or a folder at "Desktop Stills",
// "ExtensionFixture" and "malformed.mp4". Nothing outside changes, nothing waits, and the
// block ends with its folders and files made anew in the data folder. A user's file at a
// folder's name stays as it was, and the step that needed the folder fails.
#include <gtest/gtest.h>

#include "Skyloom/SelfCheck/MediaBlockFixture.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/UserFile.hpp"

namespace {

namespace test = vividra::test;
namespace fs = std::filesystem;
using vividra::Json;

class SelfCheckDataFolderEntries : public testing::Test, public test::MediaBlockFixture {};
class SelfCheckUsersFiles : public testing::Test, public test::MediaBlockFixture {};

TEST_F(SelfCheckDataFolderEntries, EntriesAtTheBlocksNamesAreReplacedNeverWrittenThroughOrWaitedOn) {
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        const test::TempDir data;
        desktop.stillDirectory = data / "Desktop Stills";
        test::PlantedEntries planted;
        planted.plant(data / "Desktop Stills", kind, /*folderName*/ true);
        planted.plant(data / "ExtensionFixture", kind, /*folderName*/ true);
        planted.plant(data / "malformed.mp4", kind);

        const auto model = makeModel(data.path());
        const std::vector<Json> entries = runBlock(*model);

        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
        EXPECT_EQ(fs::symlink_status(data / "Desktop Stills").type(), fs::file_type::directory);
        EXPECT_EQ(fs::symlink_status(data / "ExtensionFixture").type(), fs::file_type::directory);
        if (kind == test::Planted::folder) {
            // The fixture file cannot take a folder's place: the block ends there.
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back(),
                      (Json{{"name", "media-integration"},
                            {"pass", false},
                            {"detail", "The file malformed.mp4 could not be written."}}));
            EXPECT_TRUE(fs::is_directory(data / "malformed.mp4"));
            continue;
        }
        EXPECT_EQ(test::entryNames(entries), test::wholeBlockNames());
        for (const Json& entry : entries) EXPECT_EQ(entry["pass"], true) << entry.dump();
        EXPECT_TRUE(test::isPlainFile(data / "malformed.mp4"));
    }
}

TEST_F(SelfCheckUsersFiles, AUsersFileAtAFoldersNameStaysAndFailsTheStepThatNeededIt) {
    // The stills' folder is needed by the first apply, the fixture container by the first
    // deployment: the block ends there, saying why.
    const struct {
        const char* name;
        const char* lastPassed;
    } rows[] = {{"Desktop Stills", "rain-original-media"}, {"ExtensionFixture", "favorite-import-persistence"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::TempDir data;
        desktop.stillDirectory = data / "Desktop Stills";
        const test::UserFile file(data / row.name);
        const auto model = makeModel(data.path());
        const std::vector<Json> entries = runBlock(*model);

        EXPECT_TRUE(file.unchanged()) << file.describe();
        ASSERT_GE(entries.size(), 2u);
        const Json& last = entries.back();
        EXPECT_EQ(last["name"], "media-integration");
        EXPECT_EQ(last["pass"], false);
        EXPECT_NE(last["detail"].get<std::string>().find(file.path().string()), std::string::npos) << last.dump();
        EXPECT_EQ(entries[entries.size() - 2]["name"], row.lastPassed);
        for (std::size_t index = 0; index + 1 < entries.size(); ++index) {
            EXPECT_EQ(entries[index]["pass"], true) << entries[index].dump();
        }
    }
}

}  // namespace
