#pragma once
// What the renderer's tests share: the test door to its private steps, generated clips
// whose brightness codes their time, and a fixture with a manual clock, a verbose log and
// a root layer.

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"

namespace vividra::extension {

// The private steps that the control half drives (the seamless rebuild of a resume) and
// the renderer's queue.
struct VideoRendererTestAccess {
    static SerialQueue& queue(VideoRenderer& renderer) { return renderer.queue_; }
    static void rebuild(VideoRenderer& renderer, bool seamless) {
        renderer.queue_.sync([&] {
            renderer.recreatePlayback(seamless);
            renderer.setPlayingRate();
        });
    }
    static media::MediaTime noteEnqueued(VideoRenderer& renderer, const media::SampleBuffer& sample) {
        return renderer.queue_.sync([&] {
            renderer.noteEnqueued(sample);
            return renderer.lastEnqueuedEnd_;
        });
    }
    static bool hasCurrentReader(VideoRenderer& renderer) {
        return renderer.queue_.sync([&] { return renderer.currentReader_ != nullptr; });
    }
    static bool hasNextReader(VideoRenderer& renderer) {
        return renderer.queue_.sync([&] { return renderer.nextReader_ != nullptr; });
    }
    static bool isRamping(VideoRenderer& renderer) {
        return renderer.queue_.sync([&] { return renderer.rampTimer_ != nullptr; });
    }
    static bool deepPausePending(VideoRenderer& renderer) {
        return renderer.queue_.sync([&] { return renderer.deepPauseTimer_ != nullptr; });
    }
    static std::shared_ptr<layers::Layer> stillFrameLayer(VideoRenderer& renderer) { return renderer.stillFrameLayer_; }
    // Waits until everything queued on the renderer so far has run.
    static void drain(VideoRenderer& renderer) {
        renderer.queue_.sync([] {});
    }
};

namespace rendererTest {

namespace fs = std::filesystem;
using media::MediaTime;
using Access = VideoRendererTestAccess;

// One second of video whose brightness codes the time in the file (16 + 200 × t), so that
// the picture on screen tells which moment of the file it is.
inline fs::path codedClip(const std::string& name, int rate = 10, int width = 160, int height = 90) {
    const auto file = test::mediaFolder() / name;
    if (fs::exists(file)) return file;
    return test::makeVideo(file, {.width = width, .height = height, .seconds = 1.0, .colour = "black",
                                  .frameRate = rate, .filter = "geq=lum='16+200*T':cb=128:cr=128",
                                  .keyFrameInterval = 10});
}

// A copy of `source` whose sample bytes are noise: it opens and reads, but never decodes.
inline fs::path undecodableCopy(const fs::path& source, const std::string& name) {
    const auto file = test::mediaFolder() / name;
    if (fs::exists(file)) return file;
    std::string bytes = test::readBytes(source);
    const auto box = bytes.find("mdat");
    if (box == std::string::npos || box < 4) throw std::runtime_error("no media data in " + source.string());
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[box - 4 + i]);
    std::mt19937 noise(7);
    for (std::size_t i = box + 4; i < box - 4 + size && i < bytes.size(); ++i) bytes[i] = static_cast<char>(noise());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// A short audio file: no video track.
inline fs::path songFile() {
    const auto file = test::mediaFolder() / "song.m4a";
    if (!fs::exists(file)) test::runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", "-c:a", "aac", file.string()});
    return file;
}

// Tenths of a second into the file that a coded frame shows.
inline int codedTenths(const media::VideoFrame& frame) {
    const AVFrame& picture = *frame.frame;
    const int luma = picture.data[0][(picture.height / 2) * picture.linesize[0] + picture.width / 2];
    return static_cast<int>(std::lround((luma - 16) / 20.0));
}

inline MediaTime tenths(std::int64_t count) { return {count, 10}; }

class VideoRendererTest : public ::testing::Test {
protected:
    VideoRendererTest() {
        std::ofstream(documents / "VERBOSE_LOG").put('\n');
        root->setFrame({{0, 0}, {320, 180}});
    }

    // Work still queued when a test ends (an abandoned track load) can hold a renderer, which
    // reads the fixture's clock and log until it goes: the fixture outlives every renderer.
    ~VideoRendererTest() override {
        for (const auto& renderer : made_)
            EXPECT_TRUE(test::eventually([&] { return renderer.expired(); })) << "a renderer outlived its test";
    }

    std::shared_ptr<VideoRenderer> make(const fs::path& file, std::shared_ptr<const media::Image> still = nullptr) {
        auto renderer = VideoRenderer::create(root, file, std::move(still), {&scheduler, &clock, &log});
        made_.push_back(renderer);
        return renderer;
    }

    void startAndWait(VideoRenderer& renderer) {
        std::atomic<int> calls{0};
        renderer.start([&] { ++calls; });
        ASSERT_TRUE(test::eventually([&] { return calls.load() == 1; }));
    }

    std::optional<media::VideoFrame> shown(VideoRenderer& renderer) {
        return renderer.sampleBufferRenderer()->displayedFrame();
    }

    MediaTime shownTime(VideoRenderer& renderer) {
        const auto frame = shown(renderer);
        return frame ? frame->time : MediaTime::invalid();
    }

    // Moves the clock to `tenthsOfSecond` and waits until the display shows the frame at
    // `expected` (tenths on the timebase).
    bool showsAt(VideoRenderer& renderer, std::int64_t tenthsOfSecond, std::int64_t expected) {
        scheduler.advance(std::chrono::milliseconds(100 * tenthsOfSecond) - scheduler.now());
        return test::eventually([&] {
            scheduler.advance(std::chrono::nanoseconds(0));
            return shownTime(renderer) == tenths(expected);
        });
    }

    std::string logText() const { return test::readBytes(log.logURL()); }
    int count(const std::string& text) const {
        const std::string all = logText();
        return test::occurrences(all, text);
    }
    bool eventuallyLogged(const std::string& text, int times = 1) {
        return test::eventually([&] { return count(text) >= times; });
    }

    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
    std::shared_ptr<layers::Layer> root = layers::Layer::make();

private:
    std::vector<std::weak_ptr<VideoRenderer>> made_;
};

}  // namespace rendererTest
}  // namespace vividra::extension
