// The still-only mode: a surface shows the cached still or the clip's first frame in a
// display layer of its own, with no renderer; repeated stills go to that layer; no still,
// and a video that never answers, end in the "NO still available" line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "SkyloomExtension/Diagnostics/StillOnlyMode.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Snapshots/FirstContent.hpp"
#include "Support/Occurrences.hpp"
#include "Support/TempDir.hpp"
#include "SurfaceFrames.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

// One second whose first frame is light grey and whose later frames darken.
fs::path fadingClip() {
    // The clip is generated once into the media folder and reused afterwards; its luma is
    // 216-200*T, so the first frame is 216 and the frame at 0.9 s is 36, with neutral chroma
    // giving grey.
    const auto file = test::mediaFolder() / "fading.mp4";
    if (fs::exists(file)) return file;
    return test::makeVideo(file, {.width = 64, .height = 36, .seconds = 1.0, .colour = "black", .frameRate = 10,
                                  .filter = "geq=lum='216-200*T':cb=128:cr=128"});
}

fs::path songFile() {
    const auto file = test::mediaFolder() / "song.m4a";
    // A 0.2 s AAC sine with no video track, so it gives the mode nothing to decode a frame from.
    if (!fs::exists(file)) test::runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", "-c:a", "aac", file.string()});
    return file;
}

// One channel of a 0xAARRGGBB pixel.
int red(std::uint32_t pixel) { return static_cast<int>(pixel >> 16 & 0xFF); }
// Red sits in bits 16 to 23 and blue in the low byte: 0xFF0000FF gives red 0 and blue 255.
int blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

class StillOnlyModeTest : public ::testing::Test {
protected:
    // Each test uses surface keys of its own: the mode's layers stay for the process.
    DisplayKey key(std::uint32_t display) const {
        return {display, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    }
    void show(const std::optional<fs::path>& video, std::shared_ptr<const media::Image> still,
              const std::shared_ptr<layers::Layer>& root, const DisplayKey& on) {
        // Every call passes the fixture's manual scheduler and log, so deadlines move only when
        // the test advances time.
        bisectShowStill(video, still, root, on, {&scheduler, &log});
    }
    int count(const std::string& text) const { return test::logCount(log, text); }
    // Waits until the surface's centre pixel is opaque and satisfies `test`.
    template <typename Accept>
    bool centreShows(const SurfaceFrames& frames, Accept accept) {
        return test::eventually([&] {
            // For the 64x36 surface the sampled pixel is (32, 10).
            const std::uint32_t pixel = frames.pixel(frames.width() / 2, 10);
            // A top byte of 0xFF means fully opaque, so a cleared or transparent surface never
            // counts.
            return (pixel >> 24) == 0xFF && accept(pixel);
        });
    }

    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
    // Matches the fading clip's 64x36 size.
    SurfaceFrames surface{scheduler, clock, {64, 36}};
};

TEST_F(StillOnlyModeTest, TheFlagFileSwitchesTheModeForTheNextRequest) {
    EXPECT_FALSE(Bisect::stillOnly(documents.path()));
    // Only the file's presence matters.
    std::ofstream(documents / "BISECT_STILL") << "content is never read";
    EXPECT_TRUE(Bisect::stillOnly(documents.path()));
    fs::remove(documents / "BISECT_STILL");
    EXPECT_FALSE(Bisect::stillOnly(documents.path()));
}

TEST_F(StillOnlyModeTest, ANewSurfaceShowsTheClipsFirstFrameWithoutARenderer) {
    // An acquire's first content: the flag file, no cached still, the bundle's video.
    const test::TempDir resources;
    fs::copy_file(fadingClip(), resources / "wallpaper.mp4");
    // The flag file has to exist before firstContent runs, so that content.stillOnly is set.
    std::ofstream(documents / "BISECT_STILL").put('\n');
    platform::MemoryUserDefaults defaults;
    WallpaperState state{defaults, log};
    VideoLibrary library{documents.path(), clock, log};
    const FirstContent content = firstContent(
        "skyloom-desktop", std::nullopt,
        {.lookup = {.library = &library, .state = &state, .bundleResources = resources.path()},
         .cache = {.state = &state, .log = &log},
         .documents = documents.path()});
    ASSERT_TRUE(content.stillOnly);
    ASSERT_EQ(content.cachedStill, nullptr);

    show(content.videoURL, content.cachedStill, surface.root, key(1));
    // Red above 200 holds only near the first frame's luma of 216.
    EXPECT_TRUE(centreShows(surface, [](std::uint32_t pixel) { return red(pixel) > 200; }))
        << "the first frame is light; later ones are darker";
    EXPECT_EQ(count("  [bisect] display 1: enqueued still (src=decodedFrame)"), 1);
    const auto sublayers = surface.root->sublayers();
    ASSERT_EQ(sublayers.size(), 1u) << "the still's layer, and no renderer's layers";
    // The mode's layer is a video display filling the root's bounds with aspect fill.
    EXPECT_TRUE(sublayers[0]->videoDisplay());
    EXPECT_EQ(sublayers[0]->videoGravity(), layers::Gravity::resizeAspectFill);
    EXPECT_EQ(sublayers[0]->frame(), surface.root->bounds());
    // Its name is not the renderer's still-frame name, so the layer is the mode's own.
    EXPECT_NE(sublayers[0]->name(), VideoRenderer::stillFrameLayerName);
}

TEST_F(StillOnlyModeTest, ACachedStillComesFirstAndOneThatCannotBeShownFallsBackToTheFirstFrame) {
    // The cached blue still wins over the clip and is logged as cachedBMP.
    show(fadingClip(), media::Image::filled(16, 9, 0, 0, 1), surface.root, key(1));
    EXPECT_TRUE(centreShows(surface, [](std::uint32_t pixel) { return blue(pixel) > 200 && red(pixel) < 50; }));
    EXPECT_EQ(count("  [bisect] display 1: enqueued still (src=cachedBMP)"), 1);

    SurfaceFrames other{scheduler, clock, {64, 36}};
    // A default-constructed Image cannot be shown, so the clip's decoded first frame is used and
    // logged as decodedFrame.
    show(fadingClip(), std::make_shared<media::Image>(), other.root, key(2));
    EXPECT_TRUE(centreShows(other, [](std::uint32_t pixel) { return red(pixel) > 200; }));
    EXPECT_EQ(count("  [bisect] display 2: enqueued still (src=decodedFrame)"), 1);
}

TEST_F(StillOnlyModeTest, AnotherStillForTheSameSurfaceGoesToTheLayerItGotFirst) {
    show(std::nullopt, media::Image::filled(16, 9, 1, 0, 0), surface.root, key(1));
    ASSERT_TRUE(centreShows(surface, [](std::uint32_t pixel) { return red(pixel) > 200; }));
    const auto layer = surface.root->sublayers().at(0);

    // A second still for the same key replaces the picture inside the first layer.
    show(std::nullopt, media::Image::filled(16, 9, 0, 0, 1), surface.root, key(1));
    EXPECT_TRUE(centreShows(surface, [](std::uint32_t pixel) { return blue(pixel) > 200 && red(pixel) < 50; }));
    ASSERT_EQ(surface.root->sublayers().size(), 1u) << "no second layer";
    EXPECT_EQ(surface.root->sublayers()[0], layer);

    // A new root for the same key: the still still goes to the first layer, left where it is.
    SurfaceFrames again{scheduler, clock, {32, 18}};
    // The first frame is checked on the original surface: light grey has both red and blue above
    // 200, while the new root gets no layer and the old layer keeps its 64x36 size.
    show(fadingClip(), nullptr, again.root, key(1));
    EXPECT_TRUE(centreShows(surface, [](std::uint32_t pixel) { return red(pixel) > 200 && blue(pixel) > 200; }));
    EXPECT_TRUE(again.root->sublayers().empty());
    EXPECT_EQ(layer->frame().size, (layers::Size{64, 36}));
}

TEST_F(StillOnlyModeTest, WithoutAStillTheLayerStaysEmptyAndTheLineSaysWhy) {
    // Four failures: no URL, an audio-only file, an empty still, and a file that is not video;
    // each is logged once, naming only the file or nil.
    show(std::nullopt, nullptr, surface.root, key(1));
    show(songFile(), nullptr, surface.root, key(1));
    show(std::nullopt, std::make_shared<media::Image>(), surface.root, key(1));
    show(documents.write("notes.mp4", "no video"), nullptr, surface.root, key(1));
    EXPECT_EQ(count("  [bisect] display 1: NO still available (cachedStill=false, url=nil)"), 1);
    EXPECT_EQ(count("  [bisect] display 1: NO still available (cachedStill=false, url=song.m4a)"), 1);
    EXPECT_EQ(count("  [bisect] display 1: NO still available (cachedStill=true, url=nil)"), 1);
    EXPECT_EQ(count("  [bisect] display 1: NO still available (cachedStill=false, url=notes.mp4)"), 1);
    // After these failures the earlier layer remains and shows no frame.
    EXPECT_EQ(surface.root->sublayers().size(), 1u) << "the layer stays, empty";
    EXPECT_FALSE(surface.root->sublayers()[0]->videoDisplay()->displayedFrame());
}

TEST_F(StillOnlyModeTest, AVideoThatNeverAnswersEndsInNoStillAtTheRenderersDeadline) {
    const fs::path stuck = documents / "stuck.mp4";
    ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);  // opening it waits for a writer that never comes
    // The call runs on another thread because it blocks while opening the FIFO.
    auto shown = std::async(std::launch::async, [&] { show(stuck, nullptr, surface.root, key(1)); });
    // The call has started and put its deadline on the manual scheduler.
    ASSERT_TRUE(test::eventually([&] { return scheduler.pending() > 0; })) << "the deadline is set";
    // One millisecond short of the limit, the call must still be waiting.
    scheduler.advance(VideoRenderer::trackLoadLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Reaching the limit ends the wait and the call returns.
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the queue is free again";
    EXPECT_EQ(count("  [bisect] display 1: NO still available (cachedStill=false, url=stuck.mp4)"), 1);

    // Lets the abandoned open end.
    const int writer = ::open(stuck.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing succeeds only while a reader holds the FIFO open, so the
    // descriptor is checked before it is closed.
    if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace vividra::extension
