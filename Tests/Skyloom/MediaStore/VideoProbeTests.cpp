// The video probe on real files made by ffmpeg: displayed sizes after rotation,
// durations, and the refusals of files that hold no playable video.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "Media/MediaFailure.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Media/VideoProbe.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/ErrorText.hpp"
#include "Support/TempDir.hpp"

namespace fs = std::filesystem;
using vividra::MediaFailure;
using vividra::VideoInfo;
namespace test = vividra::test;
namespace videoProbe = vividra::videoProbe;
namespace text = vividra::mediaFailureText;

namespace {

// One rotation case: the coded width and height, the container's rotation in degrees, and the size
// expected once that rotation is applied.
struct SizeCase {
    int width;
    int height;
    int rotation;
    std::int64_t shownWidth;
    std::int64_t shownHeight;
};

// Probes the file and returns the text of the MediaFailure it throws, so a case can compare it
// with the user-facing texts.
std::string probeFailure(const fs::path& file) {
    return test::errorText<MediaFailure>([&] { videoProbe::videoInfo(file); });
}

}  // namespace

TEST(VideoProbeTest, ReportsTheDisplayedSizeAfterTheContainersRotation) {
    test::TempDir folder;
    // Rotations of 90 and 270 swap the sides (1920 x 1080 at 90 is shown as 1080 x 1920); 0 and
    // 180 keep them.
    for (const SizeCase& c : {SizeCase{320, 180, 0, 320, 180}, SizeCase{1920, 1080, 90, 1080, 1920},
                              SizeCase{320, 180, 180, 320, 180}, SizeCase{320, 180, 270, 180, 320}}) {
        SCOPED_TRACE(c.rotation);
        const fs::path file = test::makeVideo(folder / ("v" + std::to_string(c.rotation) + ".mp4"),
                                              {.width = c.width, .height = c.height, .seconds = 2,
                                               .rotation = c.rotation});
        const VideoInfo info = videoProbe::videoInfo(file);
        EXPECT_EQ(info.width, c.shownWidth);
        EXPECT_EQ(info.height, c.shownHeight);
        // The probed duration must be within 0.15 s of the 2 s that was encoded.
        EXPECT_NEAR(info.seconds, 2.0, 0.15);
    }
}

TEST(VideoProbeTest, TheFirstOfSeveralVideoTracksGivesTheSize) {
    test::TempDir folder;
    const fs::path file = folder / "two.mp4";
    // Two video streams are mapped: red 320 x 180 first and blue 160 x 90 second. The size must
    // come from the first stream.
    test::runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:d=1:r=10", "-f", "lavfi", "-i",
                     "color=c=blue:s=160x90:d=1:r=10", "-map", "0:v", "-map", "1:v", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", file.string()});
    const VideoInfo info = videoProbe::videoInfo(file);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 180);
}

TEST(VideoProbeTest, FilesWithoutAPlayableVideoTrackAreRefusedWithTheUsersText) {
    test::TempDir folder;
    // Cover art, PNG and JPEG stills have no video track and give noVideoTrack; bytes that cannot
    // be parsed give cannotPlay instead.
    EXPECT_EQ(probeFailure(test::makeAudioWithCoverArt(folder / "song.mp4")), text::noVideoTrack);
    EXPECT_EQ(probeFailure(test::makeImage(folder / "still.png", 64, 48)), text::noVideoTrack);
    EXPECT_EQ(probeFailure(test::makeImage(folder / "still.jpg", 64, 48)), text::noVideoTrack);
    EXPECT_EQ(probeFailure(test::makeCorruptFile(folder / "corrupt.mp4")), text::cannotPlay);
    // A file cut before its header (the header comes last without fast start).
    const fs::path whole = test::makeVideo(folder / "whole.mp4", {.seconds = 2});
    // Without fast start the header sits at the end, so a cut at half the length removes it.
    EXPECT_EQ(probeFailure(test::makeTruncatedCopy(whole, folder / "cut.mp4", 0.5)), text::cannotPlay);
    // An empty file.
    EXPECT_EQ(probeFailure(folder.write("empty.mp4", "")), text::cannotPlay);
}

TEST(VideoProbeTest, AFileCutAfterItsHeaderIsProbedWithoutCrashing) {
    test::TempDir folder;
    // With fast start the header comes first, so the cut copies below still have a header but lose
    // part of their data.
    const fs::path whole = test::makeVideo(folder / "whole.mp4", {.seconds = 2, .audio = true, .fastStart = true});
    // At each cut (5%, 30%, 70%), either the probe returns a positive duration and width or it
    // throws MediaFailure; a crash or any other exception fails the test.
    for (double fraction : {0.05, 0.3, 0.7}) {
        const fs::path cut = test::makeTruncatedCopy(whole, folder / "cut.mp4", fraction);
        try {
            const VideoInfo info = videoProbe::videoInfo(cut);
            EXPECT_GT(info.seconds, 0);
            EXPECT_GT(info.width, 0);
        } catch (const MediaFailure&) {
        }
    }
}

TEST(VideoProbeTest, AFileThatCannotBeReadKeepsItsFileSystemError) {
    test::TempDir folder;
    try {
        videoProbe::videoInfo(folder / "absent.mp4");
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        // A missing file surfaces as std::filesystem_error with no_such_file_or_directory, not as
        // a MediaFailure.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(VideoProbeTest, ANameThatLooksLikeAProtocolIsStillALocalFile) {
    test::TempDir folder;
    // The name starts with "concat:", and the file is then opened by that relative name from the
    // working directory.
    const fs::path file = test::makeVideo(folder / "concat:x.mp4");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    // EXPECT_EQ does not abort the test, so the working directory is always restored on the next
    // line. 320 is the width this test expects from makeVideo's defaults.
    EXPECT_EQ(videoProbe::videoInfo("concat:x.mp4").width, 320);
    fs::current_path(previous);
}

TEST(VideoProbeTest, DisplayedSizesAreTruncatedAndMustBeFinitePositiveWholeNumbers) {
    // A 16.16 scale just under 1: 1920 * 65515/65536 = 1919.38...
    const std::int32_t shrink[9] = {65515, 0, 0, 0, 65536, 0, 0, 0, 0x40000000};
    const auto shrunk = videoProbe::displayedSize(1920, 1080, shrink);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->width, 1919);
    EXPECT_EQ(shrunk->height, 1080);

    const std::int32_t flat[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0x40000000};
    // A zero scale gives a zero size, so no size is returned.
    EXPECT_FALSE(videoProbe::displayedSize(1920, 1080, flat));
    // With no matrix only the raw size is checked; infinity, NaN and 1e19 (past the int64 range)
    // are refused.
    EXPECT_FALSE(videoProbe::displayedSize(std::numeric_limits<double>::infinity(), 1080, nullptr));
    EXPECT_FALSE(videoProbe::displayedSize(std::numeric_limits<double>::quiet_NaN(), 1080, nullptr));
    EXPECT_FALSE(videoProbe::displayedSize(1e19, 1080, nullptr));
    // A fractional size is truncated, not rounded: 1920.9 gives 1920.
    const auto plain = videoProbe::displayedSize(1920.9, 1080, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 1920);
}

TEST(VideoProbeTest, TheStoresProbeRunsOnAWorkerAndPassesFailuresThrough) {
    test::TempDir folder;
    const fs::path file = test::makeVideo(folder / "v.mp4");
    // The store's probe is asynchronous; awaiting it gives the info or rethrows the probe's
    // MediaFailure.
    const VideoInfo info = test::await(vividra::MediaStore::videoInfo(file));
    EXPECT_EQ(info.width, 320);
    EXPECT_THROW(test::await(vividra::MediaStore::videoInfo(test::makeCorruptFile(folder / "bad.mp4"))),
                 MediaFailure);
}

TEST(VideoProbeTest, TheNominalFrameRateIsTheFirstVideoTracksOr30WithoutOne) {
    test::TempDir folder;
    struct RateCase {
        const char* name;
        int frameRate;
    };
    // The MP4 and MOV headers state the rate; Matroska's is found from its packets.
    for (const RateCase& c : {RateCase{"a.mp4", 24}, RateCase{"b.mov", 10}, RateCase{"c.mkv", 25}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = test::makeVideo(folder / c.name, {.frameRate = c.frameRate});
        EXPECT_DOUBLE_EQ(videoProbe::nominalFrameRate(file), c.frameRate);
    }
    // Cover art is no video track.
    EXPECT_EQ(videoProbe::nominalFrameRate(test::makeAudioWithCoverArt(folder / "song.mp4")), 30.0);
    const fs::path corrupt = test::makeCorruptFile(folder / "corrupt.mp4");
    // A file that cannot be parsed still raises cannotPlay.
    EXPECT_EQ(test::errorText<MediaFailure>([&] { videoProbe::nominalFrameRate(corrupt); }), text::cannotPlay);
}
