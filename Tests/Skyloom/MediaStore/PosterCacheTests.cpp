// The memory cache of poster thumbnails: bounded decoding, orientation, costs, eviction
// and files that are no image.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>

#include <filesystem>
#include <string>

#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace fs = std::filesystem;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
using vividra::PosterCache;
namespace test = vividra::test;

namespace {

// Counts the posterDecode samples held by the process-wide recorder; it is never cleared here, so
// tests compare the count before and after a call rather than use it directly.
std::size_t decodes() { return PerformanceRecorder::shared().samples(PerformanceSpan::posterDecode).size(); }

}  // namespace

TEST(PosterCacheTest, ThumbnailsAreBoundedCachedAndCostedByPixels) {
    test::TempDir folder;
    PosterCache cache;
    const fs::path large = test::makeImage(folder / "large.jpg", 4000, 3000);
    const auto before = decodes();
    // The 4000 x 3000 source is reduced to 1600 x 1200, which keeps the 4:3 ratio with the long
    // side at 1600.
    const auto image = cache.image(large);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1600);
    EXPECT_EQ(image->height(), 1200);
    // The cost is the reduced image's pixels times four bytes: 1600 * 1200 * 4 = 7,680,000, not
    // the original's 4000 * 3000 * 4.
    EXPECT_EQ(cache.totalCost(), 7'680'000);
    EXPECT_TRUE(cache.image(large));
    // A second request for the same path comes from memory, so only one decode sample was added.
    EXPECT_EQ(decodes(), before + 1) << "the second request decoded again";

    // A 320 x 200 image is already inside the bound, so its size is kept as it is.
    const auto small = cache.image(test::makeImage(folder / "small.webp", 320, 200));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 320) << "small images are not enlarged";
}

TEST(PosterCacheTest, TheOrientationTagIsApplied) {
    test::TempDir folder;
    // A 40 x 20 JPEG that asks to be turned a quarter (EXIF orientation 6).
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QImageWriter writer(QString::fromStdString((folder / "turned.jpg").string()));
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(picture));
    // decodeThumbnail is static and is used without a cache here. The pixels are stored as 40 x
    // 20, so the 20 x 40 result shows that the rotation tag was applied.
    const auto image = PosterCache::decodeThumbnail(folder / "turned.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 20);
    EXPECT_EQ(image->height(), 40);
}

TEST(PosterCacheTest, TheLeastRecentlyUsedEntryLeavesFirst) {
    test::TempDir folder;
    PosterCache cache;
    const fs::path first = test::makeImage(folder / "0.png", 8, 8);
    // Files 1 to 199 are byte-identical copies of 0.png; each has its own path, so each becomes
    // its own entry.
    for (int i = 1; i < 200; ++i) fs::copy_file(first, folder / (std::to_string(i) + ".png"));
    fs::copy_file(first, folder / "200.png");
    // The first 200 requests fill the cache to the 200 entries this test treats as the limit for
    // these 8 x 8 images; 200.png is kept back to force one eviction.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(cache.image(folder / (std::to_string(i) + ".png")));
    EXPECT_EQ(cache.count(), 200u);
    ASSERT_TRUE(cache.image(folder / "0.png"));  // used again: 1.png is now the oldest
    // Because 0.png was used again, this 201st distinct path pushes out 1.png, the oldest, and the
    // count stays at 200.
    ASSERT_TRUE(cache.image(folder / "200.png"));
    EXPECT_EQ(cache.count(), 200u);
    EXPECT_TRUE(cache.contains(folder / "0.png"));
    EXPECT_FALSE(cache.contains(folder / "1.png"));
}

TEST(PosterCacheTest, RemovingAllForgetsTheImagesButNotTheFiles) {
    test::TempDir folder;
    PosterCache cache;
    const fs::path file = test::makeImage(folder / "poster.png", 64, 32);
    ASSERT_TRUE(cache.image(file));
    // removeAll drops every entry and resets the cost to zero, but the poster file stays on disk.
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0);
    EXPECT_TRUE(fs::is_regular_file(file));
    const auto before = decodes();
    ASSERT_TRUE(cache.image(file));
    EXPECT_EQ(decodes(), before + 1) << "a later request decodes again";
    // An image inside the bound is costed at its own size: 64 * 32 * 4 = 8192.
    EXPECT_EQ(cache.totalCost(), 64 * 32 * 4);
}

TEST(PosterCacheTest, FilesThatAreNoImageGiveNothingAndAreTriedAgain) {
    test::TempDir folder;
    PosterCache cache;
    const fs::path whole = test::makeImage(folder / "whole.jpg", 640, 480);
    // There are three kinds of failure: bytes that are no image, a real JPEG cut to 2% of its
    // length, and a path with no file.
    for (const fs::path& file : {test::makeCorruptFile(folder / "corrupt.jpg"),
                                 test::makeTruncatedCopy(whole, folder / "cut.jpg", 0.02), folder / "absent.jpg"}) {
        SCOPED_TRACE(file.filename().string());
        const auto before = decodes();
        EXPECT_FALSE(cache.image(file));
        EXPECT_FALSE(cache.image(file));
        // Failures are not remembered: both requests decode again, which adds two samples.
        EXPECT_EQ(decodes(), before + 2);
        // Each is a failed decode.
        const auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::posterDecode);
        EXPECT_FALSE(samples.back().succeeded);
        // A failed sample carries only the file name as its detail, not the full path.
        EXPECT_EQ(samples.back().detail, file.filename().string());
    }
    // A failed request stores no entry.
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_TRUE(cache.image(whole));
    // After the failures, a good file still decodes, and its sample is marked as succeeded.
    EXPECT_TRUE(PerformanceRecorder::shared().samples(PerformanceSpan::posterDecode).back().succeeded);
}

TEST(PosterCacheTest, TheAsynchronousFormDecodesOnAWorker) {
    test::TempDir folder;
    // imageAsync is called on the shared instance, and test::await waits for its result.
    const auto image = test::await(PosterCache::shared().imageAsync(test::makeImage(folder / "a.png", 30, 20)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 30);
}
