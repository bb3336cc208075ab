// The desktop engine on a real X display with a window manager: desktop-level windows,
// libmpv drawing generated videos into them, the picture in the root background.
#include <gtest/gtest.h>

#include <QRect>

#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/DesktopEngine/LinuxDesktopServices.hpp"
#include "Media/MediaFailure.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/OtherProcessWindow.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;

using test::OtherProcessWindow;

// A window of another process at `frame`.
OtherProcessWindow otherWindow(const QRect& frame, bool fullscreen) {
    // Passes the frame's corner and size through unchanged, so a caller can use QRect arithmetic
    // such as adjusted() to place the window.
    return OtherProcessWindow(frame.x(), frame.y(), frame.width(), frame.height(), fullscreen);
}

// Only key, title and duration are set; the still-image test passes a duration of 0.0, while
// videos use the default 2.0 from apply().
Wallpaper wallpaper(std::int64_t key, double duration) {
    Wallpaper result;
    result.key = key;
    result.title = "Generated";
    result.durationSeconds = duration;
    return result;
}

// Whether a 0xRRGGBB pixel is mostly the one primary colour `channel` (16, 8 or 0).
bool mostly(std::uint32_t pixel, int channel) {
    // The named channel's byte must be at least 160 and each other byte at most 90. Example:
    // 0xE01020 with channel 16 gives red 224, green 16 and blue 32, so it is true; 0x9F0000 fails
    // because 159 is below 160.
    for (const int shift : {16, 8, 0}) {
        const auto value = (pixel >> shift) & 0xFF;
        if (shift == channel ? value < 160 : value > 90) return false;
    }
    return true;
}
// Bit shifts of the bytes in 0xRRGGBB, passed as the channel argument of mostly().
constexpr int red = 16, green = 8, blue = 0;

class DesktopEngineGuiTest : public testing::Test {
protected:
    // The media is generated once for the whole suite and shared by every test through the static
    // pointer; corrupt.mp4 gives apply() a file that must fail.
    static void SetUpTestSuite() {
        media = new test::TempDir();
        test::makeVideo(*media / "red.mp4", {.width = 640, .height = 360, .seconds = 2.0, .colour = "red"});
        test::makeVideo(*media / "blue.mp4", {.width = 640, .height = 360, .seconds = 2.0, .colour = "blue"});
        test::makeImage(*media / "green.png", 800, 600, "lime");
        test::makeCorruptFile(*media / "corrupt.mp4");
    }
    // Resetting the pointer leaves no dangling suite directory for any later use.
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    // Members are built in declaration order, so stillFolder and services exist before the engine
    // that takes them, and they are destroyed after it.
    DesktopEngineGuiTest()
        : engine(stillFolder.path(), services.services()) {}

    // Blocks on the engine's result. A failed apply reaches the caller as a MediaFailure
    // exception, which the broken-file test catches.
    void apply(std::int64_t key, const std::string& file, double duration = 2.0) {
        test::await(engine.apply(wallpaper(key, duration), *media / file, screens()));
    }

    // Re-reads the screen list on each call rather than caching it.
    std::vector<platform::DisplayScreen> screens() const { return services.screens.screens(); }

    // Samples the real screen at the first screen's centre as 0xRRGGBB for mostly().
    std::uint32_t centre() const {
        const QRect frame = screens().front().frame;
        return test::screenPixel(frame.center().x(), frame.center().y());
    }

    // The file the application's record names for the first screen.
    std::filesystem::path recordedPicture() const {
        // With no record property on the root window, an empty path comes back, so comparisons
        // fail instead of throwing.
        const auto text = test::windowProperty(test::rootWindow(), platform::X11DesktopPicture::recordProperty);
        if (!text) return {};
        const Json record = Json::parse(*text);
        // Expects {"screens": {<screen id>: {"file": ...}}}; at() throws when any level is
        // missing.
        return record.at("screens").at(key()).at("file").get<std::string>();
    }

    // at() throws when the first screen has no session, so this is only valid after a video has
    // been applied.
    const DesktopEngine::Session& session() const { return *engine.sessions().at(key()); }
    std::string key() const { return DesktopEngine::screenID(screens().front()); }

    // The still the engine made of one of the suite's videos.
    std::filesystem::path stillOf(const std::string& file) const {
        const auto video = *media / file;
        const auto modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(video));
        const std::string key = DesktopStillStore::sourceKey(video, std::filesystem::file_size(video), modified);
        return stillFolder / DesktopStillStore::stillName(key);
    }

    static inline test::TempDir* media = nullptr;
    test::TempDir stillFolder;
    LinuxDesktopServices services;
    DesktopEngine engine;
};

// The window must be typed as a desktop window and have no input-shape rectangles, so clicks pass
// through. The player must already have a frame, the window must become fully opaque, and the
// centre must turn red. The root record names the still made from the video.
TEST_F(DesktopEngineGuiTest, AVideoPlaysInAClickThroughDesktopWindowOverItsStill) {
    apply(1, "red.mp4");
    const auto window = session().window->nativeId();

    const auto type = test::windowProperty(window, "_NET_WM_WINDOW_TYPE");
    // The property holds exactly one 32-bit atom, so it is 4 bytes long.
    ASSERT_TRUE(type && type->size() == 4);
    EXPECT_EQ(test::atomName(*reinterpret_cast<const std::uint32_t*>(type->data())), "_NET_WM_WINDOW_TYPE_DESKTOP");
    EXPECT_EQ(test::inputShapeRectangles(window), 0);
    EXPECT_TRUE(session().player->isReadyForDisplay());
    ASSERT_TRUE(test::runUntil([&] {
        // Full opacity is the 32-bit value 0xFFFFFFFF, compared as the raw 4 bytes.
        return test::windowProperty(window, "_NET_WM_WINDOW_OPACITY") == std::string("\xFF\xFF\xFF\xFF", 4);
    }));
    EXPECT_TRUE(test::runUntil([&] { return mostly(centre(), red); })) << std::hex << centre();

    EXPECT_EQ(recordedPicture(), stillOf("red.mp4"));
}

TEST_F(DesktopEngineGuiTest, ANewVideoReplacesTheOldOneAndABrokenFileKeepsIt) {
    apply(1, "red.mp4");
    // Keeping the first session's address shows that the second apply made a new session rather
    // than reusing it.
    const DesktopEngine::Session* first = &session();
    EXPECT_TRUE(test::runUntil([&] { return mostly(centre(), red); })) << std::hex << centre();

    apply(2, "blue.mp4");
    // The new window showed a frame before it took the display over.
    EXPECT_TRUE(session().player->isReadyForDisplay());
    EXPECT_NE(&session(), first);
    EXPECT_TRUE(test::runUntil([&] { return mostly(centre(), blue); })) << std::hex << centre();
    EXPECT_EQ(recordedPicture(), stillOf("blue.mp4"));

    // The corrupt file must throw MediaFailure. Returning normally counts as a failure.
    try {
        apply(3, "corrupt.mp4");
        ADD_FAILURE() << "a corrupt file applied";
    } catch (const MediaFailure& failure) {
        EXPECT_STREQ(failure.what(), "This wallpaper could not display a video frame. Your current wallpaper has been kept.");
    }
    // The blue wallpaper's key, 2, is kept as the string "2", and its player still runs at a
    // positive rate.
    EXPECT_EQ(session().wallpaperID, "2");
    EXPECT_GT(session().player->rate(), 0.0F);
    EXPECT_TRUE(test::runUntil([&] { return mostly(centre(), blue); })) << std::hex << centre();
}

// An image applied after a video removes every session. The record names the image itself, not a
// still.
TEST_F(DesktopEngineGuiTest, AStillImageEndsTheVideoAndFillsTheBackground) {
    apply(1, "red.mp4");
    apply(4, "green.png", 0.0);
    EXPECT_TRUE(engine.sessions().empty());
    EXPECT_EQ(recordedPicture(), *media / "green.png");
    EXPECT_TRUE(test::runUntil([&] { return mostly(centre(), green); })) << std::hex << centre();
    // Proportional fill with clipping: the corners are picture too.
    const QRect frame = screens().front().frame;
    // Probes one pixel inside the top-left and bottom-right corners of the first screen.
    EXPECT_TRUE(mostly(test::screenPixel(frame.left() + 1, frame.top() + 1), green));
    EXPECT_TRUE(mostly(test::screenPixel(frame.right() - 1, frame.bottom() - 1), green));

    // The engine reads the picture back from its own record.
    EXPECT_EQ(services.desktopPicture.imageFile(screens().front()), *media / "green.png");
    EXPECT_EQ(services.desktopPicture.options(screens().front()), DesktopEngine::pictureOptions());
}

// Turning the full-screen rule on starts the re-check timer at a 3-second interval before anything
// plays.
TEST_F(DesktopEngineGuiTest, AFullScreenWindowOfAnotherProcessPausesThePlayback) {
    AppSettings settings;
    settings.pauseFullscreen = true;
    engine.setSettings(settings);
    EXPECT_EQ(engine.playbackTimerInterval(), 3.0);
    apply(1, "red.mp4");
    const QRect frame = screens().front().frame;
    // Waits until the window list reports a window owned by the other process at the expected
    // size, so the engine's check never runs before the window is listed.
    auto shown = [&](const OtherProcessWindow& other, QSize size) {
        return test::runUntil([&] {
            for (const auto& window : services.windowList.windows().value_or(std::vector<platform::WindowRecord>{}))
                if (window.ownerPid == other.pid() && window.bounds && window.bounds->size() == size) return true;
            return false;
        });
    };
    {
        // Inset by 2 pixels on each side, so 4 pixels smaller, and not requested full screen; an
        // explicit refresh keeps playback running.
        const OtherProcessWindow smaller = otherWindow(frame.adjusted(2, 2, -2, -2), false);
        ASSERT_TRUE(shown(smaller, frame.size() - QSize(4, 4)));
        engine.refreshPlayback();
        EXPECT_GT(session().player->rate(), 0.0F);
    }
    {
        const OtherProcessWindow full = otherWindow(frame, true);
        ASSERT_TRUE(shown(full, frame.size()));
        // The timer's next tick sees it.
        EXPECT_TRUE(test::runUntil([&] { return session().player->rate() == 0.0F; }));
    }
    // The full-screen window is destroyed at the end of its scope, and a later timer tick resumes
    // playback.
    EXPECT_TRUE(test::runUntil([&] { return session().player->rate() > 0.0F; }));
}

}  // namespace
}  // namespace vividra
