// The lifecycle, snapshot and choice requests through the handler: invalidates of unknown
// surfaces, removals that must delete nothing and one that stops the surfaces of a video,
// choice changes, and snapshots of a playing colour-coded clip.

#include "SkyloomExtension/Host/AcquisitionFixture.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "WallpaperExtensionKit/Surfaces/IOSurface.hpp"

namespace vividra::extension::acquisitionTest {
namespace {

using LifecycleRequests = AcquisitionFixture;

// Sends a single-argument call on the given link, rather than on the fixture's default call path.
kit::CallResult send(Link& link, const std::string& selector, kit::Value argument) {
    return link.agent->call(selector, {std::move(argument)});
}

// A text id with no UUID and a well-formed but unknown UUID both reply without error and log an
// ignore. After the teardown grace has passed twice and the lifecycle queue has drained, the one
// acquired context is still there.
TEST_F(LifecycleRequests, InvalidatesOfUnknownSurfacesChangeNothing) {
    const std::string video = addColourVideo("red");
    // A nonzero context id in the acquire reply shows the surface was taken on for this video.
    ASSERT_NE(contextIdOf(replyObject(acquire(uuid(1), creation(video, 66)))), 0u);
    EXPECT_FALSE(replyError(send(*link, "invalidateWithId:reply:", kit::Value::text("no uuid here"))));
    EXPECT_EQ(count("=== INVALIDATE === no UUID in id → ignore (kept 1 context(s))"), 1);
    EXPECT_FALSE(replyError(send(*link, "invalidateWithId:reply:", kit::agentRequests::surfaceID(uuid(9)))));
    EXPECT_EQ(count("=== INVALIDATE === UUID " + uuid(9).text() + " unknown (not ours / already forgotten) → ignore"), 1);
    // Advancing well past the grace lets any teardown that was wrongly scheduled run before the
    // count is checked.
    scheduler.advance(SurfaceTeardown::grace * 2);
    lifecycle.sync([] {});
    EXPECT_EQ(state.activeContextCount(), 1u);
}

TEST_F(LifecycleRequests, RemovingAPathLikeOrUnknownIdentifierDeletesNothingAndReplies) {
    const std::string video = addColourVideo("red");
    const fs::path folder = library.videoURL(*library.entry(video)).parent_path();
    // A folder beside "videos" that a path-like identifier would reach.
    const fs::path beside = documents / "keep";
    fs::create_directories(beside);
    // The identifiers are relative paths, a bare name, an absolute path, a non-UUID, a well-formed
    // UUID absent from the library, and an empty string.
    const std::string identifiers[] = {"../keep", "..", "keep", "/tmp", "not-a-uuid", "5A1F0000-0000-4000-8000-00000000FFFF",
                                       ""};
    for (const std::string& identifier : identifiers) {
        SCOPED_TRACE(identifier);
        const kit::CallResult result =
            send(*link, "removeChoiceRequestWithChoiceRequest:reply:", kit::agentRequests::choiceRequest(identifier));
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(replyError(result));
        EXPECT_TRUE(fs::exists(folder));
        EXPECT_TRUE(fs::exists(beside));
        EXPECT_TRUE(library.entry(video));
    }
    // Each request logs the removal attempt once, yet none of them stops a renderer.
    EXPECT_EQ(count("  [Remove] Removing video: "), static_cast<int>(std::size(identifiers)));
    EXPECT_EQ(count("  [Remove] Stopped"), 0);
    // Each still asked the agent to drop its snapshots.
    EXPECT_EQ(link->agent->waitForCalls("invalidateSnapshotsWithReply:", std::size(identifiers)).size(),
              std::size(identifiers));

    // A bare text argument instead of a choice request yields no video id but still replies
    // without error.
    EXPECT_FALSE(replyError(send(*link, "removeChoiceRequestWithChoiceRequest:reply:", kit::Value::text("x"))));
    EXPECT_EQ(count("  [Remove] Could not extract video ID from request"), 1);
    EXPECT_TRUE(link->agent->faults().empty());
}

TEST_F(LifecycleRequests, RemovingTheCurrentVideoStopsItsSurfacesAndClearsTheCurrentVideo) {
    const std::string shown = addColourVideo("red");
    const std::string other = addColourVideo("blue");
    ASSERT_NE(contextIdOf(replyObject(acquire(uuid(1), creation(shown, 66)))), 0u);
    ASSERT_TRUE(rendererOf({66, uuid(1).text()}));
    EXPECT_EQ(state.currentVideoID(), shown);
    state.setCachedThumbnailURL(documents / "thumbnail.jpg");
    // The agent answers every snapshot invalidation with an error, so both removals below should
    // log it.
    link->agent->setAnswer("invalidateSnapshotsWithReply:", {kit::AgentAnswer::Mode::error});

    // Another video: the current one stays.
    send(*link, "removeChoiceRequestWithChoiceRequest:reply:", kit::agentRequests::choiceRequest(other));
    // Removing a video that is not current leaves the current video and the cached thumbnail
    // alone.
    EXPECT_FALSE(library.entry(other));
    EXPECT_EQ(state.currentVideoID(), shown);
    EXPECT_EQ(state.cachedThumbnailURL(), documents / "thumbnail.jpg");

    // Removing the current video stops its one renderer, drops the context, and clears both the
    // current id and the cached thumbnail.
    send(*link, "removeChoiceRequestWithChoiceRequest:reply:", kit::agentRequests::choiceRequest(shown));
    EXPECT_FALSE(library.entry(shown));
    EXPECT_EQ(state.activeContextCount(), 0u);
    EXPECT_EQ(state.currentVideoID(), std::nullopt);
    EXPECT_EQ(state.cachedThumbnailURL(), std::nullopt);
    EXPECT_EQ(count("  [Remove] Stopped 1 renderer(s) for removed video"), 1);
    // The invalidation reply arrives asynchronously, so the test polls until both removals have
    // logged the declined error.
    EXPECT_TRUE(test::eventually([&] { return count("  [Remove] invalidateSnapshots error: The agent declined.") == 2; }));
}

TEST_F(LifecycleRequests, AChoiceChangeMakesAKnownChoiceCurrentAndTheShufflePickForShuffle) {
    const std::string first = addColourVideo("red");
    const std::string second = addColourVideo("blue");
    const auto change = [&](const std::vector<std::string>& ids) {
        return send(*link, "selectedChoicesDidChangeFor:reply:", kit::agentRequests::choiceIDs(ids));
    };
    state.setCachedThumbnailURL(documents / "thumbnail.jpg");
    EXPECT_FALSE(replyError(change({first, second})));  // the last one wins
    EXPECT_EQ(state.currentVideoID(), second);
    // A known choice change also clears the cached thumbnail.
    EXPECT_EQ(state.cachedThumbnailURL(), std::nullopt);
    EXPECT_EQ(count("=== CHOICE CHANGED === videoID: " + second), 1);

    // "skyloom-desktop" is taken as current even though it is not a library video.
    change({"skyloom-desktop"});
    EXPECT_EQ(state.currentVideoID(), "skyloom-desktop");

    // "shuffle-all" makes the shuffle pick current. The test accepts either video rather than
    // depending on which index is chosen.
    change({"shuffle-all"});
    EXPECT_EQ(count("=== CHOICE CHANGED === shuffle"), 1);
    const auto pick = state.currentVideoID();
    EXPECT_TRUE(pick == first || pick == second) << pick.value_or("nil");

    // Neither an unknown UUID nor an empty list changes the current video; each only logs.
    change({"5A1F0000-0000-4000-8000-00000000FFFF"});
    EXPECT_EQ(count("selectedChoicesDidChange: unknown video 5A1F0000-0000-4000-8000-00000000FFFF"), 1);
    change({});
    EXPECT_EQ(count("selectedChoicesDidChange: unknown choice nil"), 1);
    EXPECT_EQ(state.currentVideoID(), pick);
    // Only the three known choices asked the agent to drop its snapshots.
    EXPECT_EQ(link->agent->waitForCalls("invalidateSnapshotsWithReply:", 3).size(), 3u);
    EXPECT_TRUE(link->agent->faults().empty());
}

using SnapshotRequestsThroughTheHandler = AcquisitionFixture;

// The generated clip is red for its first second and blue for its second.
TEST_F(SnapshotRequestsThroughTheHandler, ASnapshotOfAPlayingClipShowsTheColourOfItsCurrentPosition) {
    // Red for the first second, blue for the second.
    const auto file = test::mediaFolder() / "snapshot-red-then-blue.mp4";
    // The clip is made once in the media folder and reused on later runs.
    if (!fs::exists(file)) {
        test::makeVideo(file, {.width = 64, .height = 36, .seconds = 2.0, .colour = "red",
                               .filter = "drawbox=c=blue:t=fill:enable='gte(t,1)'", .keyFrameInterval = 5});
    }
    const std::string video = library.addVideo(file, "red then blue").value();
    ASSERT_NE(contextIdOf(replyObject(acquire(uuid(1), creation(video, 66)))), 0u);
    const auto renderer = rendererOf({66, uuid(1).text()});
    ASSERT_TRUE(renderer);

    // Follows the reply object to its "surface" field, through the optional, to an IOSurface, and
    // reads the centre pixel (32, 18) of the 64 by 36 frame. Any missing step gives nullopt.
    const auto snapshotColour = [&](const kit::Value& id) -> std::optional<std::uint32_t> {
        const auto object = replyObject(send(*link, "snapshotWithId:reply:", id));
        if (!object || !object->asObject()) return std::nullopt;
        const kit::Value* slot = object->asObject()->field("surface");
        if (!slot || !slot->asOptional() || !slot->asOptional()->wrapped) return std::nullopt;
        const auto surface = surfaces::IOSurface::fromValue(**slot->asOptional()->wrapped);
        return surface ? std::optional(surface->pixel(32, 18)) : std::nullopt;
    };
    // Before playback has advanced, the snapshot shows red.
    EXPECT_TRUE(near(snapshotColour(kit::agentRequests::surfaceID(uuid(1))), 0xFFFF0000));
    // Plays until the timebase passes 1.3 s, into the blue second.
    ASSERT_TRUE(playUntil(*renderer, [&] { return renderer->timebase()->time().seconds() > 1.3; }));
    const double position = renderer->timebase()->time().seconds();
    // The blue check runs only below 1.9 s. The expected count of "Snapshot replied" lines follows
    // the same condition: 2 if this snapshot was taken, otherwise 1.
    if (position < 1.9) EXPECT_TRUE(near(snapshotColour(kit::agentRequests::surfaceID(uuid(1))), 0xFF0000FF)) << position;
    // The line follows the reply.
    EXPECT_TRUE(test::eventually([&] { return count("  Snapshot replied (IOSurface)") == (position < 1.9 ? 2 : 1); }));

    // An unknown surface: the current video at its first frame.
    EXPECT_TRUE(near(snapshotColour(kit::agentRequests::surfaceID(uuid(7))), 0xFFFF0000));
    // None of the snapshot calls may leave a fault on the agent.
    EXPECT_TRUE(link->agent->faults().empty());
}

}  // namespace
}  // namespace vividra::extension::acquisitionTest
