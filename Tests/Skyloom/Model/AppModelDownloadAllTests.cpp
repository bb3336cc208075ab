// Downloading the whole collection, up to the confirmation: nothing missing, the size
// check against the download limit, the confirmation's texts and its "Cancel".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/SparseFile.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::wallpaperRecord;
namespace fs = std::filesystem;

namespace {

// A catalogue record whose original the catalogue document does not list: its own size counts.
Json recordOfSize(std::int64_t key, std::int64_t fileSize) {
    Json record = wallpaperRecord(key, "Wallpaper " + std::to_string(key));
    record["file_size"] = fileSize;
    return record;
}

}  // namespace

// One original ships among the resources and another sits in the downloads folder; with nothing
// left to fetch, downloadAll answers with a toast and never opens the confirmation.
TEST(AppModelDownloadAllTest, NothingMissingNeedsNoQuestion) {
    ModelFixture fixture;
    fixture.resources.write("Seed/1.mp4", "x");
    fixture.data.write("Downloads/2.mp4", "x");
    const auto model = fixture.makeModel();
    model->downloadAll();
    EXPECT_EQ(model->toast(), "All originals are already available offline");
    EXPECT_TRUE(fixture.dialogs.shown.empty());
}

// 3 GB downloaded under a 5 GB limit: 2 GB more still fit, a byte more does not.
TEST(AppModelDownloadAllTest, TheCollectionMustFitUnderTheLimit) {
    // The two sizes sit on each side of the limit: 3'000'000'000 on disk plus 2'000'000'000
    // missing is exactly the 5 GB default, which still gets the confirmation, while 2'000'000'001
    // goes one byte over and is refused with a message instead.
    for (const std::int64_t missing : {2'000'000'000LL, 2'000'000'001LL}) {
        ModelFixture fixture;
        fixture.setCatalog({recordOfSize(1, 3'000'000'000), recordOfSize(2, missing)});
        // A sparse 3 GB file lets the scan count 3 GB as already downloaded without writing that
        // much data.
        test::sparseFile(fixture.data / "Downloads/1.mp4", 3'000'000'000);
        // Answer 1 picks the second button, "Cancel", so the accepted case stops at the
        // confirmation and downloads nothing.
        fixture.dialogs.answers = {1};
        const auto model = fixture.makeModel();
        model->downloadAll();
        if (missing == 2'000'000'000) {
            ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
            EXPECT_FALSE(model->message());
            continue;
        }
        EXPECT_TRUE(fixture.dialogs.shown.empty());
        ASSERT_TRUE(model->message());
        // The detail rounds the missing 2'000'000'001 bytes to "about 2 GB" and names the 5 GB
        // default limit.
        EXPECT_EQ(model->message()->title, "Raise your download limit first");
        EXPECT_EQ(model->message()->detail,
                  "The full collection needs about 2 GB on top of what you already have, and your download limit is "
                  "5 GB. Downloading it now would just delete most of it again. Change the limit under Downloads in "
                  "Settings.");
    }
}

TEST(AppModelDownloadAllTest, AnsweringCancelChangesNothing) {
    ModelFixture fixture;
    // The record sizes add up to 1.5 + 1 + 1 = 3.5 MB across 3 records, which is the figure the
    // informative text quotes.
    fixture.setCatalog({recordOfSize(1, 1'500'000), recordOfSize(2, 1'000'000), recordOfSize(3, 1'000'000)});
    fixture.dialogs.answers = {1};
    const auto model = fixture.makeModel();
    // An operation text set beforehand must still be there after "Cancel", so the confirmation
    // does not replace a running operation.
    model->setOperation("Preparing Aurora");
    model->downloadAll();

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    const platform::Alert& alert = fixture.dialogs.shown.front();
    EXPECT_EQ(alert.message, "Download the full collection?");
    EXPECT_EQ(alert.informative,
              "This downloads 3 wallpapers and uses approximately 3.5 MB of disk space. You can cancel and continue "
              "later.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Download All", "Cancel"}));
    EXPECT_EQ(model->restorationGeneration(), 0) << "a running operation goes on";
    EXPECT_EQ(model->operation(), "Preparing Aurora");
    EXPECT_FALSE(model->activeOperation());
    // No Downloads folder is created, which shows that not a single download started before the
    // answer.
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads"));
}
