// Teardown after the 15 s grace on the lifecycle queue's clock: a re-acquire within it keeps
// the surface, a second invalidation restarts it, and the end of the grace stops the
// renderer, invalidates the context and lets shuffle find it has nothing left to show.
#include <gtest/gtest.h>

#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"
#include "SkyloomExtension/State/RecordingSink.hpp"
#include "SkyloomExtension/State/SurfaceTeardown.hpp"

namespace vividra::extension {
namespace {

class SurfaceTeardownTest : public managedTest::ManagedSurfaceFixture {
protected:
    // A surface showing `videoID` with a renderer and a remote context.
    DisplayKey acquire(std::uint32_t display, const std::string& videoID, const std::string& uuid) {
        auto renderer = surface(display, videoID, uuid);
        const DisplayKey key{display, uuid};
        auto entry = *state.context(key);
        entry.caContext = surfaces::RemoteContext::create(sink, scheduler, clock, display);
        state.installContext(entry, key);
        return key;
    }
    void run(const std::function<void()>& work) { lifecycle.sync(work); }
    void elapse(std::chrono::seconds seconds) {
        scheduler.advance(seconds);
        lifecycle.sync([] {});
    }

    surfaceTest::RecordingSink sink;
    std::shared_ptr<ShuffleController> shuffle =
        ShuffleController::make({.state = &state, .library = &library, .prefs = &prefs, .defaults = &defaults,
                                 .variantSources = {&state, &prefs, monitor.get(), &library},
                                 .scheduler = &scheduler, .clock = &clock, .log = &log,
                                 .recomputePolicy = [] {}});
    SurfaceTeardown teardown{lifecycle, state, [this] { shuffle->syncActiveWithContexts(); }, log};
};

TEST_F(SurfaceTeardownTest, AReacquireWithinTheGraceKeepsTheRendererAndWritesNoLine) {
    const DisplayKey key = acquire(3, "V", "A");
    const auto renderer = state.context(key)->renderer;
    run([&] { teardown.schedule(key); });
    elapse(std::chrono::seconds(14));
    run([&] { EXPECT_TRUE(teardown.cancel(key)); });
    elapse(std::chrono::seconds(30));
    EXPECT_EQ(state.context(key)->renderer, renderer);
    EXPECT_EQ(count("[teardown]"), 0);
    EXPECT_TRUE(sink.invalidatedIDs().empty());
    run([&] { EXPECT_EQ(teardown.pending(), 0u); });
}

TEST_F(SurfaceTeardownTest, TheGraceEndsOnceFifteenSecondsAfterTheLastInvalidation) {
    const DisplayKey key = acquire(3, "shuffle-all", "A");
    shuffle->noteAcquire("shuffle-all", std::nullopt);
    const auto renderer = state.context(key)->renderer;
    run([&] { teardown.schedule(key); });
    elapse(std::chrono::seconds(10));
    run([&] { teardown.schedule(key); });
    elapse(std::chrono::seconds(14));
    EXPECT_TRUE(state.context(key)) << "the second invalidation restarted the grace";
    EXPECT_TRUE(shuffle->isActive());
    elapse(std::chrono::seconds(1));
    EXPECT_FALSE(state.context(key));
    EXPECT_EQ(count("  [teardown] grace fired for display 3 → stopped renderer + invalidated CAContext"), 1);
    EXPECT_EQ(renderer->displayLayer()->superlayer(), nullptr) << "the renderer stopped";
    EXPECT_EQ(sink.invalidatedIDs().size(), 1u);
    EXPECT_FALSE(shuffle->isActive()) << "it was the last surface showing shuffle";
    EXPECT_EQ(count("[Shuffle] no shuffle contexts remain — deactivated (contexts: [])"), 1);

    // A surface removed meanwhile (its choice removed) leaves nothing to tear down.
    const DisplayKey other = acquire(4, "V", "B");
    run([&] { teardown.schedule(other); });
    state.removeContexts("V");
    elapse(std::chrono::seconds(15));
    EXPECT_EQ(count("  [teardown] grace fired for display 4 → nothing to tear down"), 1);
}

}  // namespace
}  // namespace vividra::extension
