// Downloading the whole collection from the loopback delivery service: the progress text
// of each file, cancelling half-way, and a failed download pausing the run.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::wallpaperRecord;
namespace fs = std::filesystem;

namespace {

class DownloadAllTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The three videos are made once per suite and kept as bytes. The scratch folder can go at
        // the end of this function because only the bytes are used.
        test::TempDir scratch;
        videos = new std::vector<std::string>;
        for (const char* colour : {"red", "green", "blue"}) {
            const fs::path file = scratch / (std::string(colour) + ".mp4");
            videos->push_back(test::readBytes(test::makeVideo(file, {.seconds = 2, .colour = colour})));
        }
    }
    // Frees the suite's videos; `videos` is unusable until the next `SetUpTestSuite`.
    static void TearDownTestSuite() { delete videos; }

    DownloadAllTest() {
        // Ids "1" to "3" match the asset keys `index + 1` below, so each catalogue entry has an
        // original on the loopback server.
        fixture.setCatalog({wallpaperRecord(1, "Red"), wallpaperRecord(2, "Green"), wallpaperRecord(3, "Blue")});
        model = fixture.makeModel();
        std::map<std::string, WallpaperAssets> assets;
        for (std::size_t index = 0; index < videos->size(); ++index) {
            originals.push_back(test::assetFor((*videos)[index]));
            assets.emplace(std::to_string(index + 1),
                           WallpaperAssets{originals.back(), test::assetFor("poster", "jpg"), std::nullopt});
        }
        const MediaManifest manifest(2, "test", *Url::parse(server.origin() + "/"), std::move(assets));
        model->setDeliveryManifest(manifest);
        // The manifest goes to both the model and its media service, and the service's update is
        // awaited so downloads resolve against it.
        test::await(model->media().setManifest(manifest));
    }

    void serve(std::size_t index, test::LoopbackServer::Resource resource = {}) {
        resource.body = (*videos)[index];
        // Each original is served at the asset path the manifest gives it.
        server.serve("/" + originals[index].path, resource);
    }

    fs::path downloaded(std::size_t index) const { return fixture.data / "Downloads" / originals[index].filename(); }

    // Waits until the run no longer holds the long-operation slot.
    bool runEnded() const {
        // The run is over only when both the operation text and the "download-all" marker are
        // gone.
        return test::runUntil([&] { return !model->activeOperation() && !model->applyingID(); });
    }

    static inline std::vector<std::string>* videos = nullptr;
    test::LoopbackServer server;
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
    std::vector<MediaAsset> originals;
};

}  // namespace

TEST_F(DownloadAllTest, EachFileShowsItsProgressAndTheWholeCollectionArrives) {
    // All three originals are served normally.
    for (std::size_t index = 0; index < 3; ++index) serve(index);
    std::vector<std::string> texts;
    QObject::connect(model.get(), &AppModel::operationChanged, [&] {
        if (model->operation()) texts.push_back(*model->operation());
    });
    model->downloadAll();
    EXPECT_EQ(model->applyingID(), "download-all");
    ASSERT_TRUE(runEnded());

    EXPECT_EQ(model->toast(), "The full collection is available offline");
    EXPECT_FALSE(model->operation());
    for (std::size_t index = 0; index < 3; ++index) EXPECT_TRUE(fs::exists(downloaded(index))) << index;
    EXPECT_EQ(model->downloaded(), (IDSet{"1", "2", "3"}));
    // Every progress text names file 1, 2 or 3 of 3 and a whole percentage from 0 to 100.
    const std::regex pattern("Downloading [123] of 3 \u00B7 ([0-9]|[1-9][0-9]|100)%");
    for (const std::string& text : texts) EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    std::vector<std::string> finished;
    for (const std::string& text : texts)
        if (text.ends_with(" 100%")) finished.push_back(text);
    // Each file reaches 100% exactly once, in catalogue order.
    EXPECT_EQ(finished, (std::vector<std::string>{"Downloading 1 of 3 \u00B7 100%", "Downloading 2 of 3 \u00B7 100%",
                                                  "Downloading 3 of 3 \u00B7 100%"}));
}

TEST_F(DownloadAllTest, CancellingHalfWayKeepsTheFinishedFilesAndTheResumeData) {
    serve(0);
    // The second response is held until `server.release()`, so the transfer cannot finish before
    // the cancellation.
    serve(1, {.holdAfter = 1000});
    serve(2);
    model->downloadAll();
    // Once the second file's progress shows, its first bytes are on this side: a cancel
    // then leaves resume data behind.
    ASSERT_TRUE(test::runUntil(
        [&] { return model->operation() && model->operation()->starts_with("Downloading 2 of 3"); }));
    model->cancelOperation();

    // The partial second transfer leaves resume data beside its target.
    EXPECT_TRUE(test::runUntil([&] { return fs::exists(HTTPFileTransfer::resumeURL(downloaded(1))); }));
    server.release();
    EXPECT_TRUE(fs::exists(downloaded(0)));
    // The held file never completes, while the first file stays.
    EXPECT_FALSE(fs::exists(downloaded(1)));
    EXPECT_TRUE(server.requests("/" + originals[2].path).empty()) << "the run went on after the cancellation";
    // A cancellation shows no alert and no toast.
    EXPECT_FALSE(model->message());
    EXPECT_FALSE(model->toast());
    EXPECT_FALSE(model->operation());
}

TEST_F(DownloadAllTest, AFailedDownloadPausesTheRunAndTheNextRunOffersWhatIsStillMissing) {
    serve(0);
    // The second original answers 404, so the run pauses there and the third is never requested.
    serve(1, {.status = 404});
    serve(2);
    fixture.dialogs.otherwise = 0;
    model->downloadAll();
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Download paused");
    EXPECT_FALSE(model->toast());
    EXPECT_TRUE(fs::exists(downloaded(0)));
    EXPECT_TRUE(server.requests("/" + originals[2].path).empty());

    // The second run's confirmation counts only the two wallpapers still missing, 2 and 3, because
    // the first one arrived.
    fixture.dialogs.otherwise = 1;
    model->downloadAll();
    ASSERT_EQ(fixture.dialogs.shown.size(), 2u);
    EXPECT_TRUE(fixture.dialogs.shown.back().informative.starts_with("This downloads 2 wallpapers")) 
        << fixture.dialogs.shown.back().informative;
}
