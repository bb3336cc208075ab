// Opening assets and reading their packets.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"

namespace vividra::media {
namespace {

// Reads until copyNextSampleBuffer returns an empty optional. Each sample is moved out, not
// copied.
std::vector<SampleBuffer> readAll(PacketReader& reader) {
    std::vector<SampleBuffer> samples;
    while (auto sample = reader.copyNextSampleBuffer()) samples.push_back(std::move(*sample));
    return samples;
}

TEST(PacketReaderAsset, FindsTheVideoTrackWithItsSizeRateAndRotation) {
    // plain.mp4 is 320x180 at 10 frames per second for 3 seconds, so it holds 30 frames.
    const auto track = MediaAsset(test::clip("plain.mp4")).requireFirstVideoTrack();
    EXPECT_EQ(track.format->width(), 320);
    EXPECT_EQ(track.format->height(), 180);
    EXPECT_DOUBLE_EQ(track.nominalFrameRate, 10.0);
    EXPECT_NEAR(track.duration.seconds(), 3.0, 0.01);
    EXPECT_EQ(track.rotation, 0);

    // makeVideo writes the file with a rotation of 90 and returns its path. The track must report
    // the same rotation.
    const auto rotated = test::makeVideo(test::mediaFolder() / "rotated.mp4", {.rotation = 90});
    EXPECT_EQ(MediaAsset(rotated).requireFirstVideoTrack().rotation, 90);
}

TEST(PacketReaderAsset, CoverArtIsNoVideoTrackAndUnreadableFilesThrowTheDemuxersError) {
    try {
        // The audio file's attached picture must not count as a video track.
        MediaAsset(test::makeAudioWithCoverArt(test::mediaFolder() / "audio-cover.mp4")).requireFirstVideoTrack();
        FAIL() << "cover art taken for a video track";
    } catch (const MediaError& error) {
        // The message names only the file, not its folder.
        EXPECT_STREQ(error.what(), "No video track found in audio-cover.mp4");
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 259);
    }
    // 4096 bytes of 'x' form no container the demuxer can read.
    const auto junk = test::mediaFolder().write("junk.mp4", std::string(4096, 'x'));
    EXPECT_THROW(MediaAsset(junk).loadFirstVideoTrack(), MediaError);
    EXPECT_THROW(MediaAsset(test::mediaFolder() / "missing.mp4").loadFirstVideoTrack(), MediaError);
}

TEST(PacketReader, ReadsEverySampleInOrderThenCompletes) {
    const MediaAsset asset(test::clip("plain.mp4"));
    PacketReader reader(asset, asset.requireFirstVideoTrack());
    ASSERT_TRUE(reader.startReading());
    const auto samples = readAll(reader);
    // 3 s at 10 frames per second gives 30 samples.
    ASSERT_EQ(samples.size(), 30u);
    EXPECT_EQ(reader.status(), PacketReader::Status::completed);
    EXPECT_EQ(samples.front().presentationTime(), MediaTime::zero());
    EXPECT_TRUE(samples.front().isKeyFrame());
    EXPECT_EQ(samples[1].presentationTime(), MediaTime(1, 10));
    EXPECT_EQ(samples[1].duration(), MediaTime(1, 10));
    // With no time range set, every sample is to be shown.
    for (const auto& sample : samples) EXPECT_FALSE(sample.decodeOnly());
}

TEST(PacketReader, StartsAtATimeWithTheEarlierPacketsOfItsGroupDecodeOnly) {
    const MediaAsset asset(test::clip("plain.mp4"));
    PacketReader reader(asset, asset.requireFirstVideoTrack());
    // The first key frame before 1.5 s is at 1.0 s, so reading starts there.
    reader.setTimeRange(MediaTime(15, 10), MediaTime::positiveInfinity());  // key frames every 1 s
    ASSERT_TRUE(reader.startReading());
    const auto samples = readAll(reader);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().presentationTime(), MediaTime(1, 1)) << "from the key frame before the start";
    std::size_t decodeOnly = 0;
    for (const auto& sample : samples) {
        // Only the frames from 1.0 to 1.4 are decode-only: they are needed to decode 1.5 but fall
        // before the range.
        EXPECT_EQ(sample.decodeOnly(), sample.presentationTime() < MediaTime(15, 10));
        decodeOnly += sample.decodeOnly();
    }
    // Those are 1.0, 1.1, 1.2, 1.3 and 1.4, five frames.
    EXPECT_EQ(decodeOnly, 5u);
    EXPECT_EQ(samples.back().presentationTime(), MediaTime(29, 10));

    PacketReader bounded(asset, asset.requireFirstVideoTrack());
    // The range from 0 to 0.5 s yields the frames at 0.0 to 0.4. The frame at 0.5 is not read, and
    // the reader still ends as completed.
    bounded.setTimeRange(MediaTime::zero(), MediaTime(1, 2));
    ASSERT_TRUE(bounded.startReading());
    EXPECT_EQ(readAll(bounded).size(), 5u);
    EXPECT_EQ(bounded.status(), PacketReader::Status::completed);
}

TEST(PacketReader, CancelEndsReadingAndRetimedCopiesShareTheBytes) {
    const MediaAsset asset(test::clip("plain.mp4"));
    PacketReader reader(asset, asset.requireFirstVideoTrack());
    ASSERT_TRUE(reader.startReading());
    auto first = reader.copyNextSampleBuffer();
    ASSERT_TRUE(first);
    reader.cancelReading();
    // After cancelReading, no more samples come back, even though 29 remain.
    EXPECT_FALSE(reader.copyNextSampleBuffer());
    EXPECT_EQ(reader.status(), PacketReader::Status::cancelled);

    // The copy gets 3 s as its new presentation time and keeps the original duration.
    const SampleBuffer moved = first->retimed(MediaTime(30, 10), MediaTime::invalid(), first->duration());
    EXPECT_EQ(moved.presentationTime(), MediaTime(3, 1));
    // The source sample keeps its own time.
    EXPECT_EQ(first->presentationTime(), MediaTime::zero());
    // Equal data pointers show that both samples share one packet buffer.
    EXPECT_EQ(moved.packet()->data, first->packet()->data) << "a retimed copy must not copy the packet";
    EXPECT_EQ(moved.format(), first->format());

    PacketReader early(asset, asset.requireFirstVideoTrack());
    early.cancelReading();
    // A reader cancelled before it starts can no longer start.
    EXPECT_FALSE(early.startReading());
}

}  // namespace
}  // namespace vividra::media
