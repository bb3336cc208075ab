// The acquisition of surfaces through the handler: the managed choice on its display and a
// switch of the same renderer, the warm start bounded by the first-frame limit, geometry the
// agent should not send, the request's walks, reuse across an invalidate, the fallbacks and
// the two errors.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

#include "SkyloomExtension/Host/AcquisitionFixture.hpp"

namespace vividra::extension::acquisitionTest {
namespace {

// Expected middle-pixel values for the red and blue test videos, compared with a surface's frames
// through near().
constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t blue = 0xFF0000FF;

using SurfaceAcquisitionTest = AcquisitionFixture;

// The managed choice resolves the video per display from the configuration. A library choice on
// the same surface later switches the renderer's video and keeps the same context.
TEST_F(SurfaceAcquisitionTest, TheManagedChoiceShowsItsDisplaysVideoAndALibraryChoiceSwitchesTheSameRenderer) {
    const std::string redID = addColourVideo("red");
    const std::string blueID = addColourVideo("blue");
    // The configuration maps display 66 to the red video and display 67 to the blue one. reload
    // makes the desktop read the configuration before the acquire.
    writeConfiguration({{desktop.displayKey(66), redID}, {desktop.displayKey(67), blueID}});
    desktop.reload();

    // The managed choice on display 66 resolves through the configuration to the red video, while
    // the context keeps the choice's own id, as the check on videoID shows.
    const kit::CallResult first = acquire(uuid(1), creation("skyloom-desktop", 66));
    EXPECT_FALSE(replyError(first));
    const std::uint32_t contextId = contextIdOf(replyObject(first));
    ASSERT_NE(contextId, 0u);
    EXPECT_EQ(frames.displayIdOf(contextId), 66u);  // made with the option "displayId"
    // A surface is keyed by display and the text of its UUID, and every later lookup of this
    // surface uses the same key.
    const DisplayKey key{66, uuid(1).text()};
    const auto renderer = rendererOf(key);
    ASSERT_TRUE(renderer);
    // Frames arrive asynchronously, so the colour is polled. On failure the middle pixel is
    // printed in hex, or 0 when no frame came.
    EXPECT_TRUE(test::eventually([&] { return near(frames.middle(contextId), red); })) << std::hex
                                                                                      << frames.middle(contextId).value_or(0);
    EXPECT_EQ(state.context(key)->videoID, "skyloom-desktop");

    // The same UUID and display with a library video id must name the same context, and the
    // existing renderer switches its video instead of a new renderer being made.
    const kit::CallResult second = acquire(uuid(1), creation(blueID, 66));
    EXPECT_EQ(contextIdOf(replyObject(second)), contextId);
    EXPECT_TRUE(test::eventually([&] {
        // Each poll advances the fake scheduler by 20 ms, so any timed work behind the switch can
        // run before the colour is read again.
        scheduler.advance(std::chrono::milliseconds(20));
        return near(frames.middle(contextId), blue);
    })) << std::hex << frames.middle(contextId).value_or(0);
    EXPECT_EQ(state.context(key)->renderer, renderer);
    EXPECT_EQ(state.context(key)->videoID, blueID);
    // Exactly one switch line means the second acquire took the renderer-present path once.
    EXPECT_EQ(count("(renderer present → switchVideo)"), 1);
    EXPECT_TRUE(link->agent->faults().empty());
}

// A warm start whose video never opens gets exactly one reply, when firstFrameLimit passes.
// Nothing more reaches the agent after the creation later fails.
TEST_F(SurfaceAcquisitionTest, AWarmStartWhoseVideoNeverAnswersGetsOneReplyWhenTheLimitPasses) {
    const std::string playing = addColourVideo("red");
    const std::string silent = addColourVideo("green");
    // The second video's file becomes a pipe nobody writes: opening it waits for a writer.
    const fs::path pipe = library.videoURL(*library.entry(silent));
    // The library file is replaced by a FIFO with mode 0600, and the assertion stops the test if
    // the pipe cannot be made.
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Lets the creation's reader go: a writer comes and goes at once, so its open returns and
    // its first read ends the file. A writer's non-blocking open succeeds only once a reader
    // has the pipe open or waits in its open, which the creation on its worker thread may not
    // yet do when the test gets here: it is tried until it does. Whatever fails below, the
    // reader is let go before the fixture ends (and joins the creation's thread).
    struct ReleasePipe {
        fs::path path;
        bool readerComing = false;
        // Returns true once a non-blocking write-open succeeds and is closed at once. eventually
        // retries while the open fails because no reader holds the pipe yet.
        bool now() const {
            return test::eventually([&] {
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer < 0) return false;
                ::close(writer);
                return true;
            });
        }
        // Releases the reader only once the creation was started, so an assertion that fails
        // earlier does not wait for a reader that never comes.
        ~ReleasePipe() {
            if (readerComing) now();
        }
    } release{pipe};

    // The first surface plays a normal video, so a renderer already exists on display 66 and the
    // second acquire is a warm start. The cache directory is dropped from both requests.
    auto first = creation(playing, 66);
    first.cacheDirectory.reset();
    ASSERT_NE(contextIdOf(replyObject(acquire(uuid(1), first))), 0u);
    ASSERT_TRUE(rendererOf({66, uuid(1).text()}));

    // The reply lands on another thread, so the counter is atomic and the reply is stored under
    // the mutex.
    std::atomic<int> replies{0};
    std::optional<kit::CallResult> reply;
    std::mutex replyMutex;
    auto second = creation(silent, 66);
    second.cacheDirectory.reset();
    link->agent->callAsync("acquireWithId:request:reply:",
                           {kit::agentRequests::surfaceID(uuid(2)), kit::agentRequests::creationRequest(second)},
                           [&](kit::CallResult result) {
                               std::lock_guard lock(replyMutex);
                               reply = std::move(result);
                               ++replies;
                           });
    // This is set before anything that can fail, so the destructor releases the reader whatever
    // happens next.
    release.readerComing = true;
    // Waits for the handler to log this creation as a warm start.
    ASSERT_TRUE(test::eventually([&] { return count("(coldStart=false)") == 1; }));
    // At 100 ms short of the limit, plus a real 50 ms sleep for a stray reply, no reply may have
    // come yet. The next 100 ms crosses the limit.
    scheduler.advance(SurfaceAcquisition::firstFrameLimit - std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(replies.load(), 0);
    scheduler.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::eventually([&] { return replies.load() == 1; }));
    {
        std::lock_guard lock(replyMutex);
        // The single reply carries a context even though no first frame came.
        EXPECT_NE(contextIdOf(replyObject(*reply)), 0u);
    }
    EXPECT_EQ(count("warm start: no first frame on display 66 within 8 s"), 1);

    // The pipe ends: the creation fails, and the agent hears nothing more.
    ASSERT_TRUE(release.now());
    // Releasing the pipe lets the reader hit end of file, so the renderer creation fails and is
    // logged once.
    EXPECT_TRUE(test::eventually([&] { return count("  [Renderer] Failed to create: ") == 1; }));
    // The pending mark on the second surface clears once the failed creation has been handled.
    EXPECT_TRUE(test::eventually([&] { return !state.context({66, uuid(2).text()})->rendererPending; }));
    // A real 50 ms pause gives any late second reply time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(replies.load(), 1);
    EXPECT_TRUE(link->agent->faults().empty());
}

// Unusable geometry falls back to the default surface and writes no still, while usable geometry
// gets its still. The table then checks isUsableGeometry directly.
TEST_F(SurfaceAcquisitionTest, GeometryTheAgentShouldNotSendMakesADefaultSurfaceAndNoStill) {
    const std::string video = addColourVideo("red");
    // A NaN width and a size far too large, both at scale 2.0. Each must fall back to the default
    // of 2560 x 1440.
    const std::pair<kit::Size, double> unusable[] = {
        {{std::numeric_limits<double>::quiet_NaN(), 18}, 2.0},
        {{1e9, 1e9}, 2.0},
    };
    // Each case takes a fresh UUID, 11 and then 12, so no surface is reused between cases.
    int n = 10;
    for (const auto& [size, scale] : unusable) {
        SCOPED_TRACE(fmt::format("{} x {} @ {}", size.width, size.height, scale));
        auto request = creation(video, std::nullopt);
        request.destination->size = size;
        request.destination->scaleFactor = scale;
        ASSERT_NE(contextIdOf(replyObject(acquire(uuid(++n), request))), 0u);
        // No display was given, so the surface is kept under display 0.
        const auto wallpaper = state.context({0, uuid(n).text()});
        ASSERT_TRUE(wallpaper);
        EXPECT_EQ(wallpaper->destSize, (layers::Size{2560, 1440}));
        EXPECT_EQ(wallpaper->scaleFactor, 2.0);
        EXPECT_EQ(wallpaper->rootLayer->frame().size, (layers::Size{2560, 1440}));
    }
    // Still writes are drained before counting, so a still queued asynchronously would show in the
    // log.
    drainStillWrites();
    EXPECT_EQ(count("[BMPCache]"), 0);
    // One unusable-geometry line per case, two in all.
    EXPECT_EQ(count("unusable geometry"), 2);

    // A usable one gets its still.
    ASSERT_NE(contextIdOf(replyObject(acquire(uuid(1), creation(video, std::nullopt)))), 0u);
    // The default request's geometry is usable, so at least one still is written.
    drainStillWrites();
    EXPECT_GE(count("[BMPCache]"), 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row gives a size, a scale and whether the geometry is accepted. 8192 x 2.0 = 16,384 is
    // the largest side allowed, while 8193 x 2.0 = 16,386 is too large on either axis. NaN,
    // infinity, zero and negative values fail, and 1e308 squared overflows, so it fails too.
    const std::tuple<layers::Size, double, bool> table[] = {
        {{32, 18}, 2.0, true},     {{8192, 4608}, 2.0, true},  // 16,384 pixels a side at most
        {{8193, 100}, 2.0, false}, {{100, 8193}, 2.0, false}, {{nan, 18}, 2.0, false}, {{32, 18}, nan, false},
        {{32, inf}, 2.0, false},   {{32, 18}, 0.0, false},     {{-32, 18}, 2.0, false}, {{32, 18}, -1.0, false},
        {{1e308, 1e308}, 1e308, false},
    };
    for (const auto& [size, scale, usable] : table) {
        EXPECT_EQ(creationRequest::isUsableGeometry(size, scale), usable) << size.width << " x " << size.height << " @ " << scale;
    }
}

// An invalidate followed by a re-acquire within the grace keeps the surface and its renderer. An
// invalidate left alone removes the surface after the grace.
TEST_F(SurfaceAcquisitionTest, AReacquireDuringTheGraceKeepsTheSurfaceAndItsRenderer) {
    const std::string video = addColourVideo("red");
    const std::uint32_t contextId = contextIdOf(replyObject(acquire(uuid(1), creation(video, 67))));
    const DisplayKey key{67, uuid(1).text()};
    const auto renderer = rendererOf(key);
    ASSERT_TRUE(renderer);

    // Invalidation schedules a teardown after the grace, shown as 15.0 s in the log, instead of
    // removing the surface at once.
    EXPECT_TRUE(link->agent->call("invalidateWithId:reply:", {kit::agentRequests::surfaceID(uuid(1))}).ok());
    EXPECT_EQ(count("=== INVALIDATE === UUID " + uuid(1).text() +
                    " → tear down surface on display 67 in 15.0s unless re-acquired"),
              1);
    // 10 s is inside the grace, so re-acquiring now cancels the pending teardown and returns the
    // same context.
    scheduler.advance(std::chrono::seconds(10));
    EXPECT_EQ(contextIdOf(replyObject(acquire(uuid(1), creation(video, 67)))), contextId);
    EXPECT_EQ(count("  [teardown] cancelled pending teardown for display 67 (re-acquired)"), 1);
    EXPECT_EQ(count("SAME choice (" + video + ") + renderer present → no swap"), 1);
    // Another 10 s goes past where the first grace would have ended, 20 s after the invalidate.
    // lifecycle.sync drains the queue, so a teardown that still fired would be visible.
    scheduler.advance(std::chrono::seconds(10));
    lifecycle.sync([] {});
    EXPECT_EQ(state.context(key)->renderer, renderer);
    EXPECT_EQ(count("grace fired"), 0);

    // Invalidated and left alone, it goes after the grace.
    link->agent->call("invalidateWithId:reply:", {kit::agentRequests::surfaceID(uuid(1))});
    // After a second invalidate with no re-acquire, advancing by the whole grace and draining the
    // queue removes the surface and invalidates its one context.
    scheduler.advance(SurfaceTeardown::grace);
    lifecycle.sync([] {});
    EXPECT_FALSE(state.context(key));
    EXPECT_EQ(frames.invalidated(), std::vector<std::uint32_t>{contextId});
}

// With no video in the library, a new surface shows a single gradient sublayer and gets no
// renderer.
TEST_F(SurfaceAcquisitionTest, WithoutAnyVideoANewSurfaceShowsTheGradientAndNoRenderer) {
    const kit::CallResult result = acquire(uuid(1), creation("abc", std::nullopt));
    ASSERT_NE(contextIdOf(replyObject(result)), 0u);
    const auto wallpaper = state.context({0, uuid(1).text()});
    ASSERT_TRUE(wallpaper);
    EXPECT_FALSE(wallpaper->renderer);
    const auto sublayers = wallpaper->rootLayer->sublayers();
    ASSERT_EQ(sublayers.size(), 1u);
    ASSERT_TRUE(sublayers[0]->gradient());
    // The gradient's first colour is checked exactly against the fallback's colour.
    EXPECT_EQ(sublayers[0]->gradient()->colors.front(), (layers::Color{0.2, 0.0, 0.5, 1.0}));
    EXPECT_EQ(count("  No video file found — solid color fallback"), 1);
}

// A null context gives error 4 with its message, and a reply object that cannot be built gives
// error 3 with no message.
TEST_F(SurfaceAcquisitionTest, AContextThatCannotBeMadeIsErrorFourAndAnObjectThatCannotBeMadeIsErrorThree) {
    auto without = acquisitionEnvironment();
    // A context factory that always returns null makes every acquire fail, with no reply object.
    without.makeContext = [](std::optional<std::uint32_t>) { return std::shared_ptr<RemoteContext>(); };
    SurfaceAcquisition failing(without);
    Link noContext(makeHandler(failing));
    // The third argument sends the call through this link instead of the fixture's own.
    const kit::CallResult four = acquire(uuid(1), creation(std::nullopt, 5), &noContext);
    EXPECT_FALSE(replyObject(four));
    ASSERT_TRUE(replyError(four));
    EXPECT_EQ(*replyError(four), (kit::Error{"SkyloomExtension", 4, "Failed to create remote CAContext"}));
    EXPECT_EQ(count("  ERROR: remote CAContext creation failed — failing acquire"), 1);

    // An empty class registry leaves the handler unable to build the reply object.
    kit::ClassRegistry noClasses(std::vector<kit::ClassInfo>{});
    auto noObject = acquisitionEnvironment();
    noObject.objects.classes = &noClasses;
    SurfaceAcquisition objectless(noObject);
    Link noReplyObject(makeHandler(objectless));
    const kit::CallResult three = acquire(uuid(2), creation(std::nullopt, 5), &noReplyObject);
    ASSERT_TRUE(replyError(three));
    EXPECT_EQ(*replyError(three), (kit::Error{"SkyloomExtension", 3, std::nullopt}));
    // No surface is left, and its context was let go of at once.
    EXPECT_EQ(state.activeContextCount(), 0u);
    EXPECT_EQ(frames.invalidated().size(), 1u);
}

// The still and colour-sweep diagnostic modes put their picture on the surface and never make a
// renderer, not even when a surface is reused with another video.
TEST_F(SurfaceAcquisitionTest, TheDiagnosticModesShowTheirPictureAndNeverARenderer) {
    const std::string first = addColourVideo("red");
    const std::string second = addColourVideo("blue");
    // Both modes keep what they put on a surface key for the life of the process: displays of
    // their own on each run keep the case true when the suite repeats in one process.
    static std::uint32_t nextDisplay = 66;
    // Each run takes two new displays from the static counter: 66 and 67 on the first run, 68 and
    // 69 on the next.
    const std::uint32_t stillDisplay = nextDisplay++;
    const std::uint32_t sweepDisplay = nextDisplay++;

    // A marker file in the documents directory turns on the still mode. It is removed before the
    // sweep mode's marker is written.
    std::ofstream(documents / "BISECT_STILL").put('\n');
    const std::uint32_t stillContext = contextIdOf(replyObject(acquire(uuid(1), creation(first, stillDisplay))));
    ASSERT_NE(stillContext, 0u);
    EXPECT_EQ(count("  [bisect] display " + std::to_string(stillDisplay) + ": enqueued still (src=decodedFrame)"), 1);
    // Acquiring the same video again reuses the context and seeds no new still.
    EXPECT_EQ(contextIdOf(replyObject(acquire(uuid(1), creation(first, stillDisplay)))), stillContext);
    EXPECT_EQ(count("  [bisect] SAME choice → no re-seed"), 1);
    // A different video also reuses the context but enqueues a second still, so the middle pixel
    // turns blue.
    EXPECT_EQ(contextIdOf(replyObject(acquire(uuid(1), creation(second, stillDisplay)))), stillContext);
    EXPECT_EQ(count("  [bisect] display " + std::to_string(stillDisplay) + ": enqueued still"), 2);
    EXPECT_EQ(state.context({stillDisplay, uuid(1).text()})->videoID, second);
    EXPECT_TRUE(test::eventually([&] { return near(frames.middle(stillContext), 0xFF0000FF); }));
    fs::remove(documents / "BISECT_STILL");

    // The second marker turns on the colour sweep for the next surface.
    std::ofstream(documents / "COLOR_DIAG").put('\n');
    ASSERT_NE(contextIdOf(replyObject(acquire(uuid(2), creation(first, sweepDisplay)))), 0u);
    EXPECT_EQ(count("  [colorDiag] installed sweep on display " + std::to_string(sweepDisplay) + " (32x18)"), 1);
    // A reused surface gets no switch either.
    acquire(uuid(2), creation(second, sweepDisplay));
    // The reused surface with another video logs no switch.
    EXPECT_EQ(count("  [acquire] switching to"), 0);

    drainStillWrites();
    // Neither mode made a renderer for any surface.
    std::size_t renderers = 0;
    state.forEachRenderer([&](const std::shared_ptr<VideoRenderer>&) { ++renderers; });
    EXPECT_EQ(renderers, 0u);
}

// The creation request is read into CreationValues, with defaults filled in. The identifier is
// parsed out of description text, and the fallback UUID is formatted.
TEST(SurfaceAcquisitionRequest, TheWalksReadTheRequestAndFallBackToTheDefaults) {
    using kit::agentRequests::Creation;
    struct Case {
        const char* what;
        Creation creation;
        layers::Size size;
        double scale;
        std::optional<std::uint32_t> display;
        std::optional<std::string> choice;
        bool fromDescription;
    };
    // full sets every field, bare drops the destination, described names the choice only in
    // description text, invalidText carries a configuration the case names as not UTF-8, and both
    // sets a configuration and a description.
    Creation full = Creation::forChoice("skyloom-desktop");
    full.destination = kit::agentRequests::Destination{{1920, 1080}, 1.0, 42u};
    full.isPreview = true;
    Creation bare;
    bare.destination.reset();
    Creation described;
    described.describedIdentifier = "abc";
    Creation invalidText;
    invalidText.configuration = std::string("\xC3\x28", 2);
    Creation both;
    both.configuration = "from-configuration";
    both.describedIdentifier = "from-description";
    // Without a destination the size falls back to 2560 x 1440 at scale 2.0 with no display. When
    // both a configuration and a description are given, the configuration is used.
    const Case cases[] = {
        {"everything given", full, {1920, 1080}, 1.0, 42u, "skyloom-desktop", false},
        {"no destination", bare, {2560, 1440}, 2.0, std::nullopt, std::nullopt, false},
        {"only the description names the choice", described, {2560, 1440}, 2.0, std::nullopt, "abc", true},
        {"configuration not UTF-8, no description", invalidText, {2560, 1440}, 2.0, std::nullopt, std::nullopt, false},
        {"the configuration wins", both, {2560, 1440}, 2.0, std::nullopt, "from-configuration", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each creation is encoded as the agent would send it, then read back.
        const CreationValues values = creationRequest::read(kit::agentRequests::creationRequest(c.creation));
        EXPECT_EQ(values.size, c.size);
        EXPECT_EQ(values.scaleFactor, c.scale);
        EXPECT_EQ(values.displayID, c.display);
        EXPECT_EQ(values.requestedChoice, c.choice);
        EXPECT_EQ(values.choiceFromDescription, c.fromDescription);
        EXPECT_EQ(values.isPreview, c.creation.isPreview);
    }
    // Not an object of a class: nothing is read.
    EXPECT_EQ(creationRequest::read(kit::Value::text("identifier: \"abc\"")).requestedChoice, std::nullopt);
    // A missing request still gives the default size.
    EXPECT_EQ(creationRequest::read(std::nullopt).size, (layers::Size{2560, 1440}));

    // The quoted value after the exact, case-sensitive label is taken. An empty quote gives an
    // empty string, while a missing closing quote or a capitalised label gives nothing.
    EXPECT_EQ(creationRequest::describedIdentifier(R"(X(identifier: "abc", other: "d"))"), "abc");
    EXPECT_EQ(creationRequest::describedIdentifier(R"(identifier: "")"), "");
    EXPECT_EQ(creationRequest::describedIdentifier(R"(identifier: "abc)"), std::nullopt);
    EXPECT_EQ(creationRequest::describedIdentifier(R"(Identifier: "abc")"), std::nullopt);
    // The number fills the last twelve hex digits with leading zeros, so 0x1A2B ends in
    // 000000001A2B.
    EXPECT_EQ(SurfaceAcquisition::fallbackSurfaceUUID(0x1A2B), "00000000-0000-0000-0000-000000001A2B");
    EXPECT_EQ(SurfaceAcquisition::fallbackSurfaceUUID(0xFFFFFFFF), "00000000-0000-0000-0000-0000FFFFFFFF");
}

}  // namespace
}  // namespace vividra::extension::acquisitionTest
