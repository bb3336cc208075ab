// The road of an original against the loopback delivery service: a real download with
// verification and the probe, a download that is no video, and a cancelled request.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/ErrorText.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using vividra::HTTPFileTransfer;
using vividra::MediaAsset;
using vividra::MediaFailure;
using vividra::MediaManifest;
using vividra::MediaStore;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
using vividra::Url;
using vividra::Wallpaper;
using vividra::WallpaperAssets;
namespace test = vividra::test;

namespace {

// Key 101 matches the catalogue entry "101" that offer writes, and the two seconds match the clip
// built in SetUpTestSuite.
Wallpaper wallpaper101() {
    Wallpaper record;
    record.key = 101;
    record.title = "Harbour";
    record.durationSeconds = 2;
    return record;
}

class MediaStoreDownloadTest : public ::testing::Test {
protected:
    // Builds the clip and the image once for the whole suite and keeps only their bytes, so
    // scratch can be deleted when this returns; TearDownTestSuite frees the two strings.
    static void SetUpTestSuite() {
        test::TempDir scratch;
        video = new std::string(test::readBytes(test::makeVideo(scratch / "v.mp4", {.seconds = 2})));
        image = new std::string(test::readBytes(test::makeImage(scratch / "i.png", 64, 48)));
    }
    static void TearDownTestSuite() {
        delete video;
        delete image;
    }

    // Serves `bytes` as the original of wallpaper 101 and gives the store that catalogue.
    MediaAsset offer(const std::string& bytes, test::LoopbackServer::Resource resource = {}) {
        // assetFor describes the bytes, and the server serves them at that asset's path under its
        // origin, so the catalogue's address for the original reaches this resource; the poster
        // asset is listed but never served.
        const MediaAsset original = test::assetFor(bytes);
        resource.body = bytes;
        server.serve("/" + original.path, resource);
        test::await(store.setManifest(MediaManifest(
            2, "test", *Url::parse(server.origin() + "/"),
            {{"101", WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt}}})));
        return original;
    }

    // The recorder is shared by every test, so callers compare counts taken before and after
    // instead of expecting an absolute number.
    static std::size_t verifications() {
        return PerformanceRecorder::shared().samples(PerformanceSpan::mediaVerify).size();
    }

    static inline std::string* video = nullptr;
    static inline std::string* image = nullptr;
    test::LoopbackServer server;
    test::TempDir data;
    test::TempDir resources;
    MediaStore store{data.path(), resources.path(), std::nullopt};
};

}  // namespace

TEST_F(MediaStoreDownloadTest, ADownloadedOriginalIsVerifiedOnceAndThenFoundLocally) {
    const MediaAsset original = offer(*video);
    std::int64_t lastReceived = 0;
    const fs::path file = test::await(store.resolve(wallpaper101(), true, [&](const vividra::DownloadProgress& p) {
        lastReceived = p.received;
    }));
    // A download is stored under its digest: the file name is the asset's sha256 followed by
    // ".mp4".
    EXPECT_EQ(file, data / "Downloads" / (original.sha256 + ".mp4"));
    EXPECT_EQ(test::readBytes(file), *video);
    // The last progress report carries the full size of the asset.
    EXPECT_EQ(lastReceived, original.bytes);

    const auto before = verifications();
    EXPECT_EQ(test::await(store.resolve(wallpaper101(), false)), file);
    EXPECT_EQ(verifications(), before) << "a file the ledger vouches for was hashed again";
    // Only the first resolve reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(MediaStoreDownloadTest, ADownloadThatIsNoVideoIsDeletedAndReported) {
    offer(*image);
    EXPECT_EQ(test::errorText<MediaFailure>([&] { test::await(store.resolve(wallpaper101(), true)); }),
              vividra::mediaFailureText::noVideoTrack);
    // fs::is_empty needs the folder to exist, so passing also shows the attempt created Downloads
    // before the rejected file was removed.
    EXPECT_TRUE(fs::is_empty(data / "Downloads"));
}

TEST_F(MediaStoreDownloadTest, WithDownloadAllowedAFoundFileIsHandedToTheDownloader) {
    const MediaAsset original = offer(*video);
    // A damaged file under the catalogue's name is replaced by a fresh download.
    const fs::path file = data.write("Downloads/" + original.filename(), std::string(video->size(), 'x'));
    // The damaged file has the right size but wrong bytes; the fresh download is written to the
    // very same path, and the server sees one request.
    EXPECT_EQ(test::await(store.resolve(wallpaper101(), true)), file);
    EXPECT_EQ(test::readBytes(file), *video);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(MediaStoreDownloadTest, CancellingTheRequestEndsItAndKeepsTheResumeData) {
    const MediaAsset original = offer(*video, {.holdAfter = 1000});
    std::stop_source stop;
    auto task = store.resolve(wallpaper101(), true, {}, stop.get_token());
    ASSERT_TRUE(server.waitForHeld(1));
    // The bytes before the hold are on their way: only a body begun can be resumed.
    const fs::path destination = data / "Downloads" / original.filename();
    const fs::path partial = HTTPFileTransfer::partialURL(destination);
    // file_size with an error code returns the largest value on failure, which passes the > 0
    // test, so the error check is what keeps a missing partial file from counting.
    ASSERT_TRUE(test::runUntil([&] {
        std::error_code error;
        return fs::file_size(partial, error) > 0 && !error;
    }));
    // Stopping only after bytes have landed is what lets resume data be written.
    stop.request_stop();
    EXPECT_THROW(test::await(std::move(task)), vividra::platform::Cancelled);

    // The resume file appears after the cancelled task has ended, so it is polled for; release
    // then frees the held response, and the destination never appears.
    EXPECT_TRUE(test::runUntil([&] { return fs::exists(HTTPFileTransfer::resumeURL(destination)); }));
    server.release();
    EXPECT_FALSE(fs::exists(destination));
}
