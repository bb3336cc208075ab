// The surface registry with real renderers and remote contexts: renderer claims from two
// threads, installing a renderer on a surface that has gone, removals that stop renderers
// and invalidate contexts, geometry, displays, and the current video kept in user defaults.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <barrier>
#include <thread>

#include "SkyloomExtension/State/WallpaperState.hpp"
#include "SkyloomExtension/State/RecordingSink.hpp"
#include "Support/Occurrences.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"

namespace vividra::extension {
namespace {

class WallpaperStateTest : public ::testing::Test {
protected:
    // Writes a one-line file named VERBOSE_LOG into the temporary documents folder; members are
    // built before this body runs, so `log` already exists when the file appears.
    WallpaperStateTest() { std::ofstream(documents / "VERBOSE_LOG").put('\n'); }

    // A surface with its context and root layer, as an acquisition installs it.
    ActiveWallpaper surface(std::optional<std::uint32_t> display, std::optional<std::string> videoID,
                            bool isPreview = false) {
        // The context reports to `sink`, so each invalidation a removal or teardown causes appears
        // later in `sink.invalidatedIDs()`.
        auto context = RemoteContext::create(sink, scheduler, clock, display);
        auto root = layers::Layer::make();
        // The frame matches `destSize` below, so a geometry update with 320x180 and scale 2.0
        // counts as unchanged.
        root->setFrame({{0, 0}, {320, 180}});
        context->setLayer(root);
        return ActiveWallpaper{.caContext = context,
                               .contextId = context->contextId(),
                               .rootLayer = root,
                               .displayID = display,
                               .videoID = std::move(videoID),
                               .isPreview = isPreview,
                               .destSize = {320, 180},
                               .scaleFactor = 2.0};
    }
    std::shared_ptr<VideoRenderer> renderer(const ActiveWallpaper& on) {
        // The renderer draws on the surface's root layer: once it is stopped, its sublayers are
        // gone from that root, which the removal test checks.
        return VideoRenderer::create(on.rootLayer, test::clip("state.mp4", 64, 36, 10, 1.0), nullptr,
                                     {&scheduler, &clock, &log});
    }
    // The number of times `text` occurs in the log; the claim and store tests count exact log
    // lines with it.
    int count(const std::string& text) const { return test::logCount(log, text); }

    // Declaration order is construction order: the clock needs the scheduler, the log needs the
    // folder and clock, and `state` needs the defaults and log.
    platform::ManualScheduler scheduler;
    test::SchedulerClock clock{scheduler};
    test::TempDir documents;
    ExtensionLog log{documents.path(), clock};
    platform::MemoryUserDefaults defaults;
    surfaceTest::RecordingSink sink;
    WallpaperState state{defaults, log};
    // Two display keys; `first.surfaceUUID` is also used as a wallpaper ID in the removal test.
    const DisplayKey first{1, "0E6A1D0C-5E0B-4C1F-9A51-7C0C9E7C2A11"};
    const DisplayKey second{2, "7F1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"};
};

TEST_F(WallpaperStateTest, OneOfTwoClaimsAtOnceIsGrantedAndARendererForASurfaceThatWentIsNotStored) {
    state.installContext(surface(1, "video-a"), first);
    // Fifty rounds, each starting from a cleared pending flag, so each round has one claim to
    // grant; that gives the 50 CLAIMED lines counted below.
    for (int round = 0; round < 50; ++round) {
        state.clearRendererPending(first);
        std::atomic<int> granted{0};
        // The barrier releases both threads together, so the two claims contend rather than run
        // one after the other.
        std::barrier start(2);
        auto claim = [&] {
            start.arrive_and_wait();
            if (state.claimRendererCreate(first)) ++granted;
        };
        std::thread a(claim), b(claim);
        a.join();
        b.join();
        ASSERT_EQ(granted.load(), 1) << "round " << round;
    }
    // The last round's granted claim is still pending, so a third claim is refused.
    EXPECT_FALSE(state.claimRendererCreate(first)) << "a creation is pending";
    // `second` was never installed; this refusal is the one "display=2 → denied" line.
    EXPECT_FALSE(state.claimRendererCreate(second)) << "no such surface";
    EXPECT_EQ(count("  [claimRendererCreate] display=1 → CLAIMED (will create)"), 50);
    EXPECT_EQ(count("  [claimRendererCreate] display=2 → denied (renderer exists or create pending)"), 1);

    // The surface is torn down while its renderer is being made.
    const auto made = renderer(*state.context(first));
    // Teardown happens between making the renderer and handing it over, so `setRenderer` finds no
    // surface: neither stored nor replaced, though its log line is still written once.
    ASSERT_TRUE(state.tearDownContext(first));
    const auto result = state.setRenderer(made, "video-a", first);
    EXPECT_FALSE(result.stored);
    EXPECT_FALSE(result.replaced);
    EXPECT_EQ(state.activeContextCount(), 0u);
    EXPECT_EQ(state.liveContextCount(), 0u);
    EXPECT_EQ(count("  [setRenderer] display=1 new=#" + std::to_string(made->debugID()) + " replacing=nil videoID=video-a"), 1);
    // A renderer that was not stored stays the caller's to stop.
    made->stop();

    // Stored, then stored replacing the earlier one, which the caller stops.
    state.installContext(surface(1, std::nullopt), first);
    // A fresh surface on the same key; the claim sets `rendererPending`, which a successful store
    // clears.
    ASSERT_TRUE(state.claimRendererCreate(first));
    const auto one = renderer(*state.context(first));
    const auto two = renderer(*state.context(first));
    EXPECT_TRUE(state.setRenderer(one, "video-a", first).stored);
    EXPECT_FALSE(state.context(first)->rendererPending);
    EXPECT_FALSE(state.claimRendererCreate(first)) << "a renderer is there";
    // Storing over an existing renderer returns the old one in `replaced` and takes the new video
    // ID; stopping the old one is left to the caller.
    const auto replacing = state.setRenderer(two, "video-b", first);
    EXPECT_TRUE(replacing.stored);
    EXPECT_EQ(replacing.replaced, one);
    EXPECT_EQ(state.context(first)->videoID, "video-b");
    one->stop();
    // The second teardown finds nothing and returns false; the two invalidations are this one and
    // the one from the earlier teardown.
    EXPECT_TRUE(state.tearDownContext(first));
    EXPECT_FALSE(state.tearDownContext(first));
    EXPECT_EQ(sink.invalidatedIDs().size(), 2u);
}

TEST_F(WallpaperStateTest, RemovingAVideoShownOnTwoDisplaysStopsBothRenderersAndInvalidatesBothContexts) {
    // With no surface showing the video, removal returns no displays.
    EXPECT_TRUE(state.removeContexts("video-a").empty()) << "no surface shows it";
    const auto a = surface(1, "video-a");
    const auto b = surface(2, "video-a");
    const auto other = surface(3, "video-b");
    state.installContext(a, first);
    state.installContext(b, second);
    // A third surface on display 3 shows "video-b", so it must survive the removal of "video-a".
    state.installContext(other, {3, "9A9A9A9A-0000-4000-8000-000000000003"});
    for (const auto& [entry, key] : {std::pair{a, first}, std::pair{b, second}}) {
        ASSERT_TRUE(state.claimRendererCreate(key));
        ASSERT_TRUE(state.setRenderer(renderer(entry), "video-a", key).stored);
    }
    state.registerWallpaperID(first.surfaceUUID, first);
    EXPECT_EQ(state.renderers("video-a").size(), 2u);
    EXPECT_TRUE(state.hasContext("video-b"));

    // Returns the display of each removed surface; their order is not fixed, so they are sorted
    // before comparing.
    auto displays = state.removeContexts("video-a");
    std::ranges::sort(displays);
    EXPECT_EQ(displays, (std::vector<std::optional<std::uint32_t>>{1, 2}));
    EXPECT_EQ(state.activeContextCount(), 1u);
    EXPECT_TRUE(a.rootLayer->sublayers().empty()) << "the renderer was stopped: its layers are off the root";
    EXPECT_TRUE(b.rootLayer->sublayers().empty());
    EXPECT_FALSE(a.caContext->isValid());
    EXPECT_FALSE(b.caContext->isValid());
    EXPECT_TRUE(other.caContext->isValid());
    // The wallpaper ID mapping registered above outlives the surfaces and goes only through
    // `forgetWallpaperID`.
    EXPECT_EQ(state.resolveWallpaperKey(first.surfaceUUID), first) << "UUIDs are kept apart from surfaces";
    state.forgetWallpaperID(first.surfaceUUID);
    EXPECT_EQ(state.resolveWallpaperKey(first.surfaceUUID), std::nullopt);
}

TEST_F(WallpaperStateTest, GeometryDisplaysAndSnapshotsCallOutsideTheLock) {
    // With no surface for the key, there is nothing to update.
    EXPECT_EQ(state.updateGeometryIfChanged({320, 180}, 2.0, first), std::nullopt) << "no surface";
    state.installContext(surface(5, "video-a"), first);
    // A preview surface on the same display 5 as `first`.
    state.installContext(surface(5, "video-b", true), second);
    // A surface with no display: visited by `forContexts` but absent from the per-display results.
    state.installContext(surface(std::nullopt, "video-c"), {0, "C0C0C0C0-0000-4000-8000-00000000000C"});
    EXPECT_EQ(state.updateGeometryIfChanged({320, 180}, 2.0, first), std::nullopt) << "unchanged";
    // Only the scale changes, 2.0 to 1.0; the updated entry is returned and kept.
    const auto rescaled = state.updateGeometryIfChanged({320, 180}, 1.0, first);
    ASSERT_TRUE(rescaled);
    EXPECT_EQ(rescaled->scaleFactor, 1.0);
    EXPECT_EQ(state.context(first)->scaleFactor, 1.0);

    // Surfaces are grouped by display: display 5 gives one pair, and the display-less surface
    // gives none.
    const auto pairs = state.activeDisplayContexts();
    ASSERT_EQ(pairs.size(), 1u) << "one display with two surfaces, one surface without a display";
    EXPECT_EQ(pairs[0].first, 5u);
    EXPECT_EQ(state.uniqueDisplayIDs(), (std::set<std::uint32_t>{5}));
    EXPECT_FALSE(state.hasLiveRenderer(5, true));
    // The renderer goes on the preview surface `second`, so only the query with `true` finds it on
    // display 5.
    ASSERT_TRUE(state.setRenderer(renderer(*state.context(second)), "video-b", second).stored);
    EXPECT_TRUE(state.hasLiveRenderer(5, true));
    EXPECT_FALSE(state.hasLiveRenderer(5, false));

    // The closures may use the registry again.
    int visited = 0;
    // All three surfaces are visited, including the display-less one, so `visited` is 3.
    state.forContexts([&](const ActiveWallpaper& entry) {
        ++visited;
        state.updateVideoID(entry.videoID, first);
    });
    EXPECT_EQ(visited, 3);
    // Only one renderer sits on display 5; only one of the three surfaces has a renderer while
    // this runs.
    state.forRenderers(5, [&](const std::shared_ptr<VideoRenderer>& found) {
        EXPECT_EQ(state.liveContextCount(), 1u);
        found->stop();
    });
    // The renderer stopped above is still visited, so stopping does not remove it from the
    // registry; this brings `visited` to 4.
    state.forEachRenderer([&](const std::shared_ptr<VideoRenderer>&) { ++visited; });
    EXPECT_EQ(visited, 4);
}

TEST_F(WallpaperStateTest, TheCurrentVideoLivesInTheUserDefaultsFileAndANewRegistryReadsItBack) {
    // Defaults backed by a JSON file; the unrelated "other" key checks that the registry leaves
    // other keys alone.
    platform::JsonFileUserDefaults file(documents / "vov.azizid.Adarevo.extension.json");
    file.set("other", 7);
    // With no stored video, it reports none, and both presentation mode and activity state read
    // "active".
    WallpaperState registry(file, log);
    EXPECT_EQ(registry.currentVideoID(), std::nullopt);
    EXPECT_EQ(registry.presentationMode(), "active");
    EXPECT_EQ(registry.activityState(), "active");
    registry.setCurrentVideoID("D1D1D1D1-0000-4000-8000-0000000000D1");
    // The video ID is written to the file under `currentVideoKey` at once, not only on
    // destruction.
    EXPECT_EQ(json::parse(test::readBytes(file.file()))[WallpaperState::currentVideoKey],
              "D1D1D1D1-0000-4000-8000-0000000000D1");
    // A second registry on the same file reads the value back.
    EXPECT_EQ(WallpaperState(file, log).currentVideoID(), "D1D1D1D1-0000-4000-8000-0000000000D1");
    registry.setCurrentVideoID(std::nullopt);
    // Setting none removes the key, leaving only "other".
    EXPECT_EQ(json::parse(test::readBytes(file.file())), (Json{{"other", 7}})) << "the key is removed";
    EXPECT_EQ(WallpaperState(file, log).currentVideoID(), std::nullopt);
}

}  // namespace
}  // namespace vividra::extension
