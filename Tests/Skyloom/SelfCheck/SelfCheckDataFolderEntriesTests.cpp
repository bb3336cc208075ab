// The media block over a data folder where its own names are taken by something else: a
// link into a folder outside, a dangling link, a FIFO or a folder at "Desktop Stills",
// "ExtensionFixture" and "malformed.mp4". Nothing outside changes, nothing waits, and the
// block ends with its folders and files made anew in the data folder.
#include <gtest/gtest.h>

#include "Skyloom/SelfCheck/MediaBlockFixture.hpp"
#include "Support/PlantedEntries.hpp"

namespace {

namespace test = vividra::test;
namespace fs = std::filesystem;
using vividra::Json;

class SelfCheckDataFolderEntries : public testing::Test, public test::MediaBlockFixture {};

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

}  // namespace
