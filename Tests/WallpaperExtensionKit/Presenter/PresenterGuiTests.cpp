// The presenter on a private X display: a context's frames reach the screen through
// shared buffers, buffers come back to the context, and what the presenter was not given
// is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"
#include "Support/VirtualDisplay.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"
#include "WallpaperExtensionKit/Presenter/Presenter.hpp"
#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"

namespace vividra::presenter {
namespace {

using namespace std::chrono_literals;

// The surface channel inside one process: frames go to the presenter at once; buffers come
// back to the context on another thread, as they would from the channel's socket.
struct Channel final : surfaces::SurfaceSink {
    // Created in the constructor with a hand-back callback. The frame and buffer calls below
    // forward straight to it.
    std::unique_ptr<Presenter> presenter;
    // Guards context, which the returns thread reads while the fixture sets it.
    std::mutex mutex;
    // Weak, so the channel does not keep the context alive. The fixture sets it after the context
    // is created.
    std::weak_ptr<surfaces::RemoteContext> context;
    // Its own thread delivers returned buffers, apart from the presenter call that hands them
    // back.
    platform::ThreadScheduler returns;
    // Frames the presenter refused. The clip test expects none.
    std::atomic<int> refusedFrames{0};

    // true selects the shared-memory method and false the put-image one, as the first test checks.
    explicit Channel(bool sharedMemory) {
        presenter = std::make_unique<Presenter>(
            [this](std::uint32_t, std::uint32_t generation, int index) {
                // A delay of 0 still runs bufferReturned on the returns thread, never inside the
                // presenter's own call.
                returns.schedule(0ns, [this, generation, index] {
                    std::shared_ptr<surfaces::RemoteContext> target;
                    {
                        std::lock_guard lock(mutex);
                        // Locked under the mutex so the assignment in the fixture and this read do
                        // not race. Once the context is gone, the return is dropped.
                        target = context.lock();
                    }
                    // The context must accept every buffer the presenter hands back.
                    if (target) EXPECT_TRUE(target->bufferReturned(generation, index));
                });
            },
            nullptr, sharedMemory);
    }
    void buffersCreated(std::uint32_t id, std::uint32_t generation, const surfaces::PixelLayout& layout,
                        const std::vector<int>& descriptors) override {
        presenter->buffersArrived(id, generation, layout, descriptors);
    }
    void frameReady(std::uint32_t id, std::uint32_t generation, int index) override {
        // frameArrived returns false for a frame it refuses. Only the count is kept.
        if (!presenter->frameArrived(id, generation, index)) ++refusedFrames;
    }
    void invalidated(std::uint32_t id) override { presenter->invalidated(id); }
};

// Colours along the middle row of the screen.
std::vector<std::uint32_t> middleRow() {
    std::vector<std::uint32_t> row;
    // Samples 40 pixels, from x 8 to 632 in steps of 16, on row 180, the middle of a 360-row
    // screen.
    for (int x = 8; x < 640; x += 16) row.push_back(test::screenPixel(x, 180));
    return row;
}

// The parameter is passed on to Channel to choose shared memory or put-image.
class PresenterTest : public ::testing::TestWithParam<bool> {
protected:
    // Members are built in declaration order, so the channel and its returns thread exist before
    // the scheduler and clock.
    PresenterTest() : channel(GetParam()), clock(scheduler) {
        context = surfaces::RemoteContext::create(channel, scheduler, clock);
        {
            std::lock_guard lock(channel.mutex);
            // Set under the lock because the returns thread may already read it.
            channel.context = context;
        }
        channel.presenter->show(context->contextId(), 0);
        root = layers::Layer::make();
        root->setFrame({{0, 0}, {640, 360}});
        // A 16x9 image has the same aspect as 640x360, so aspect fill covers the screen, and the
        // corner is red as well as the centre.
        root->setContents(media::Image::filled(16, 9, 1.0, 0.0, 0.0));
        root->setContentsGravity(layers::Gravity::resizeAspectFill);
        context->setLayer(root);
        // Commits the layer changes so the context draws and sends a first frame.
        layers::transaction::flush();
    }
    ~PresenterTest() override {
        // Runs before the members are destroyed, so no late frame reaches a presenter being torn
        // down.
        context->invalidate();  // the channel hears nothing more from it
        context.reset();
    }

    Channel channel;
    platform::ManualScheduler scheduler;
    test::SchedulerClock clock;
    std::shared_ptr<surfaces::RemoteContext> context;
    std::shared_ptr<layers::Layer> root;
};

TEST_P(PresenterTest, ARedStillThenAMovingClipReachTheScreen) {
    EXPECT_EQ(channel.presenter->method(), GetParam() ? Presenter::Method::sharedMemory : Presenter::Method::putImage);
    // The red still reaches the screen before the clip is added.
    ASSERT_TRUE(test::eventually([] { return test::screenPixel(320, 180) == 0xFF0000; })) << "the red still";
    EXPECT_TRUE(test::eventually([] { return test::screenPixel(5, 5) == 0xFF0000; }))
        << "aspect fill covers the screen: " << std::hex << test::screenPixel(5, 5);

    // A clip on a video layer over the still.
    const media::MediaAsset asset(test::clip("plain.mp4"));
    media::PacketReader reader(asset, asset.requireFirstVideoTrack());
    ASSERT_TRUE(reader.startReading());
    auto timebase = std::make_shared<media::Timebase>(clock);
    auto display = media::SampleBufferDisplay::create(scheduler);
    display->setControlTimebase(timebase);
    auto video = layers::Layer::make();
    video->setFrame({{0, 0}, {640, 360}});
    video->setVideoDisplay(display, layers::Gravity::resizeAspectFill);
    root->addSublayer(video);
    layers::transaction::flush();
    timebase->setRate(1.0);
    // Enqueues until the display stops being ready or the reader runs dry.
    const auto feed = [&] {
        while (display->isReadyForMoreMediaData())
            if (auto sample = reader.copyNextSampleBuffer()) display->enqueue(std::move(*sample));
            else break;
    };
    feed();
    ASSERT_TRUE(test::eventually([] { return test::screenPixel(320, 180) != 0xFF0000; })) << "the clip covers it";
    // Seeded with the current row, so each step must show a row not seen before.
    std::set<std::vector<std::uint32_t>> seen{middleRow()};
    for (int step = 0; step < 4; ++step) {
        const auto before = channel.presenter->framesPresented();
        // 300 ms at 10 frames per second moves three frames on.
        scheduler.advance(300ms);
        ASSERT_TRUE(test::eventually([&] {
            feed();
            // A zero advance runs the work that is already due on the manual scheduler.
            scheduler.advance(0ns);
            return channel.presenter->framesPresented() > before;
        }));
        ASSERT_TRUE(test::eventually([&] { return seen.insert(middleRow()).second; })) << "the pixels move";
    }
    // Every frame the context sent was accepted.
    EXPECT_EQ(channel.refusedFrames, 0);
}

TEST_P(PresenterTest, AGradientWithASweepingBarChangesBetweenComposedFrames) {
    auto gradient = layers::Layer::make();
    gradient->setFrame({{0, 0}, {640, 360}});
    gradient->setGradient(layers::Gradient{{layers::Color{0.2, 0, 0.5, 1}, layers::Color{0, 0.6, 0.4, 1}},
                                           {0, 0}, {1, 1}});
    auto bar = layers::Layer::make();
    bar->setFrame({{0, 0}, {40, 360}});
    bar->setBackgroundColor(layers::Color{1, 1, 1, 1});
    // A 2 s cycle moves position.x from 20 to 620 points, so each 250 ms step below moves it 75
    // points.
    layers::BasicAnimation sweep{.keyPath = "position.x", .fromValue = 20, .toValue = 620, .duration = 2.0,
                                 .repeatCount = layers::BasicAnimation::forever};
    bar->addAnimation(sweep, "sweep");
    gradient->addSublayer(bar);
    root->addSublayer(gradient);
    layers::transaction::flush();

    std::set<std::vector<std::uint32_t>> seen;
    for (int step = 0; step < 3; ++step) {
        const auto before = channel.presenter->framesPresented();
        scheduler.advance(250ms);
        // Waits for a new frame before reading pixels.
        ASSERT_TRUE(test::eventually([&] { return channel.presenter->framesPresented() > before; }));
        ASSERT_TRUE(test::eventually([&] {
            const auto row = middleRow();
            // A white pixel on the row shows the bar is drawn. A new row shows it has moved.
            const bool white = std::ranges::count(row, 0xFFFFFFu) > 0;
            return white && seen.insert(row).second;
        })) << "the bar is drawn and has moved";
    }
}

// Names the two cases after the method they run.
INSTANTIATE_TEST_SUITE_P(SharedMemoryOrPutImage, PresenterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SharedMemory" : "PutImage"; });

// The agent's command shows what an extension process draws, through a surface channel:
// the test extension's surface is a red still until skipping shuffled content starts its
// clip (a selector the agent reads from its standard input).
TEST(Presenter, TheAgentCommandPresentsARedStillThenAMovingClip) {
    const auto clip = test::clip("agent.mp4");
    const test::TempDir folder;
    // The command makes its cache folder there, not in the user's.
    const test::ScopedEnvironment cache("XDG_CACHE_HOME");
    // Scoped: the variable is restored when the test ends.
    cache.set((folder.path() / "cache").string());
    const auto report = folder.path() / "report.txt";
    int input[2];
    // Both ends are close-on-exec. dup2 in the child gives a copy on stdin without that flag, so
    // the agent never holds the write end, and closing it here ends its input.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    std::vector<std::string> arguments{WALLPAPER_AGENT_COMMAND, "--present", "--report", report.string(),
                                       "--call", "acquireWithId:request:reply:", KIT_SURFACE_EXTENSION,
                                       "--surfaces", clip.string()};
    std::vector<char*> argv;
    // data() on a non-const string gives the char* that posix_spawn's argv needs.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t agent = -1;
    // argv[0] must be a path, since posix_spawn does not search PATH. The child inherits environ,
    // including the cache variable set above.
    ASSERT_EQ(::posix_spawn(&agent, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // Closes stdin's write end so the agent sees end of input, then polls for its exit. SIGKILL
    // ends it if it hangs.
    const auto finish = [&] {
        if (input[1] >= 0) ::close(std::exchange(input[1], -1));
        int status = -1;
        const bool ended = test::eventually([&] { return ::waitpid(agent, &status, WNOHANG) == agent; });
        if (!ended) {
            ::kill(agent, SIGKILL);
            ::waitpid(agent, &status, 0);
        }
        // Returns -1 when the agent was killed or ended by a signal.
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    const auto reported = [&] {
        std::ifstream file(report);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    // Two processes start first: the bound is wider than for a frame.
    const bool red = test::eventually(
        [] { return test::screenPixel(320, 180) == 0xFF0000 && test::screenPixel(5, 5) == 0xFF0000; },
        std::chrono::seconds(30));
    // The pixels are captured before finish so the failure shows what was on screen, and the agent
    // is reaped before FAIL returns.
    if (!red) {
        const auto centre = test::screenPixel(320, 180), corner = test::screenPixel(5, 5);
        finish();
        FAIL() << "the red still covers the screen: centre " << std::hex << centre << ", corner " << corner
               << "; report: " << reported();
    }
    // The selector is one line ending in a newline.
    const std::string skip = "skipShuffledContentWithId:reply:\n";
    // A short write fails the test.
    ASSERT_EQ(::write(input[1], skip.data(), skip.size()), static_cast<ssize_t>(skip.size()));
    EXPECT_TRUE(test::eventually([] { return test::screenPixel(320, 180) != 0xFF0000; })) << "the clip covers it";
    std::set<std::vector<std::uint32_t>> seen{middleRow()};
    for (int step = 0; step < 3; ++step)
        EXPECT_TRUE(test::eventually([&] { return seen.insert(middleRow()).second; })) << "the pixels move";

    // Exit status 0 after stdin closed.
    EXPECT_EQ(finish(), 0) << "no call went unanswered";
    // The report names the remote context the agent used.
    EXPECT_NE(reported().find("WallpaperRemoteContextXPC"), std::string::npos) << reported();
}

// Only the hand-back callback is given. It records the generation and index of each buffer handed
// back.
TEST(Presenter, RefusesWhatItWasNotGivenAndHandsBackOnlyWhatItHeld) {
    std::vector<std::pair<std::uint32_t, int>> handedBack;
    Presenter presenter([&](std::uint32_t, std::uint32_t generation, int index) {
        handedBack.emplace_back(generation, index);
    });
    ASSERT_FALSE(presenter.screens().empty());
    const surfaces::PixelLayout layout{64, 32, 256};

    // Created without MFD_ALLOW_SEALING, so this memfd can never be sealed, and the presenter
    // refuses it.
    const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(unsealed, 1 << 16), 0);
    EXPECT_THROW(presenter.buffersArrived(9, 1, layout, {unsealed}), surfaces::SurfaceError);
    ::close(unsealed);
    auto small = surfaces::SharedBuffer::create(surfaces::PixelLayout{8, 8, 32});
    EXPECT_THROW(presenter.buffersArrived(9, 1, layout, {small.descriptor()}), surfaces::SurfaceError)
        << "a buffer smaller than the frame it is said to hold";
    // After both refusals, surface 9 has no buffers, so no frame is accepted.
    EXPECT_FALSE(presenter.frameArrived(9, 1, 0)) << "no buffers were taken";

    std::vector<surfaces::SharedBuffer> buffers;
    for (int i = 0; i < 3; ++i) buffers.push_back(surfaces::SharedBuffer::create(layout));
    presenter.buffersArrived(9, 1, layout, {buffers[0].descriptor(), buffers[1].descriptor(), buffers[2].descriptor()});
    presenter.show(9, 0);
    // Generation 1 holds three buffers, indexes 0 to 2, so index 3 is refused.
    EXPECT_FALSE(presenter.frameArrived(9, 1, 3));
    EXPECT_FALSE(presenter.frameArrived(9, 2, 0)) << "a set it was never given";
    EXPECT_FALSE(presenter.frameArrived(8, 1, 0)) << "another surface";
    EXPECT_TRUE(presenter.frameArrived(9, 1, 0));
    // A buffer stays with the presenter while it is on screen and is not handed back until another
    // frame replaces it.
    EXPECT_FALSE(presenter.frameArrived(9, 1, 0)) << "the buffer on screen is the agent's";
    EXPECT_TRUE(handedBack.empty());
    // Showing index 2 hands back index 0 of generation 1.
    EXPECT_TRUE(presenter.frameArrived(9, 1, 2));
    EXPECT_EQ(handedBack, (std::vector<std::pair<std::uint32_t, int>>{{1, 0}}));

    // A new set: the buffer shown from the earlier one is not handed back.
    presenter.buffersArrived(9, 2, layout, {buffers[0].descriptor()});
    // Generation 2 replaces generation 1, so its indexes are refused, and index 2 on screen is
    // dropped without a hand-back.
    EXPECT_FALSE(presenter.frameArrived(9, 1, 1));
    EXPECT_TRUE(presenter.frameArrived(9, 2, 0));
    EXPECT_EQ(handedBack.size(), 1u);
    presenter.invalidated(9);
    // After invalidation, surface 9 accepts no frames.
    EXPECT_FALSE(presenter.frameArrived(9, 2, 0));
}

}  // namespace
}  // namespace vividra::presenter
