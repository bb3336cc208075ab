// The surface channel over a socket pair: the extension's table of surfaces on one end,
// the agent's end with a recording presenter on the other; buffers travel once, frames
// name them, hand-backs free them, and each side refuses what the other may not send.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

namespace vividra::surfaces {
namespace {

// Maps what arrives as the presenter does (sealed, large enough) and records the frames.
struct RecordingPresenter final : SurfacePresenter {
    // Channel callbacks arrive on the client's thread while the test reads the fields, so every
    // access takes this lock.
    std::mutex mutex;
    std::uint32_t generation = 0;
    std::vector<SharedBuffer> buffers;
    int bufferSets = 0;
    std::vector<int> frames;
    int invalidations = 0;
    bool refuseBuffers = false;

    // When refuseBuffers is set, the set is rejected by throwing; the refusal test expects this to
    // end the connection.
    void buffersArrived(std::uint32_t, std::uint32_t g, const PixelLayout& layout,
                        const std::vector<int>& descriptors) override {
        std::lock_guard lock(mutex);
        if (refuseBuffers) throw SurfaceError("refused");
        generation = g;
        buffers.clear();
        // Adopting checks the seal and the size, so a bad buffer throws just as a refused one
        // does.
        for (const int descriptor : descriptors) buffers.push_back(SharedBuffer::adopt(descriptor, layout, false));
        ++bufferSets;
    }
    // A frame is accepted only if it names the current set and an index inside the adopted
    // buffers; otherwise false is returned.
    bool frameArrived(std::uint32_t, std::uint32_t g, int index) override {
        std::lock_guard lock(mutex);
        if (g != generation || index < 0 || static_cast<std::size_t>(index) >= buffers.size()) return false;
        frames.push_back(index);
        return true;
    }
    void invalidated(std::uint32_t) override {
        std::lock_guard lock(mutex);
        ++invalidations;
    }
    // Runs the reading function under the lock, so the test sees one consistent snapshot of the
    // state.
    template <typename Read>
    auto read(Read reading) {
        std::lock_guard lock(mutex);
        return reading();
    }
};

// Every test starts with a red 40×20 context whose first frame was already composed by the flush,
// before any agent attaches. The manual clock and scheduler keep time from composing anything
// else.
class SharedSurfaceChannel : public ::testing::Test {
protected:
    SharedSurfaceChannel() {
        context = channels.makeContext(scheduler, clock);
        root = layers::Layer::make();
        root->setFrame({{0, 0}, {40, 20}});
        root->setBackgroundColor(layers::Color{1, 0, 0, 1});
        context->setLayer(root);
        layers::transaction::flush();
    }
    // Invalidating at teardown ends any connection a test left attached.
    ~SharedSurfaceChannel() override { context->invalidate(); }

    // A surface connection from the agent's end, attached to `contextId`.
    std::shared_ptr<SurfaceClient> attach(std::uint32_t contextId, SurfacePresenter& to) {
        // ends[0] becomes the extension's connection offering the surface source protocol and is
        // accepted into channels. ends[1] becomes the agent's client for contextId.
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        auto extensionEnd = kit::Connection::open(
            platform::FileDescriptor(ends[0]),
            kit::ConnectionOptions{{std::string(surfaceSourceProtocolName)}, "extension", {}, {}});
        channels.accept(extensionEnd);
        return SurfaceClient::open(platform::FileDescriptor(ends[1]), contextId, to);
    }

    std::vector<int> frames() {
        return presenter.read([&] { return presenter.frames; });
    }

    SurfaceChannels channels;
    platform::ManualScheduler scheduler;
    platform::ManualClock clock;
    std::shared_ptr<RemoteContext> context;
    std::shared_ptr<layers::Layer> root;
    RecordingPresenter presenter;
};

TEST_F(SharedSurfaceChannel, BuffersTravelOnceFramesNameThemAndHandBacksFreeThem) {
    // Two frames before the agent attaches: the newest waits for it, the other came back.
    context->composeNow();
    // One frame from the fixture's flush plus this composeNow makes two.
    EXPECT_EQ(context->framesComposed(), 2u);
    auto client = attach(context->contextId(), presenter);
    ASSERT_TRUE(test::eventually([&] { return frames() == std::vector<int>{1}; })) << "the newest frame";
    const std::uint32_t generation = context->generation();
    EXPECT_EQ(presenter.read([&] { return presenter.generation; }), generation);
    // Byte 2 of buffer 1, read through the presenter's own mapping, is the red the extension
    // composed.
    EXPECT_EQ(presenter.read([&] { return presenter.buffers[1].pixels()[2]; }), 255) << "red, in the same memory";

    // Two more frames fill the context's buffers: nothing is composed until one comes back.
    context->composeNow();
    context->composeNow();
    // Frame 1 plus two more makes three, so all three buffers are held by the agent.
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 3; }));
    const auto composed = context->framesComposed();
    context->composeNow();
    EXPECT_EQ(context->framesComposed(), composed) << "every buffer is the agent's";
    client->handBack(generation, 1);
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 4; })) << "the waiting composition ran";
    EXPECT_EQ(frames().back(), 1);
    EXPECT_EQ(presenter.read([&] { return presenter.bufferSets; }), 1) << "buffers were sent once";
    // The hand-back above was accepted, so nothing is counted as refused.
    EXPECT_EQ(channels.refusedReturns(), 0u);
}

TEST_F(SharedSurfaceChannel, AHandBackOfABufferTheAgentDoesNotHoldIsRefused) {
    auto client = attach(context->contextId(), presenter);
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 1; }));
    const std::uint32_t generation = context->generation();
    const int held = frames().front();
    // Only one frame has been sent, so the next index around the ring was never handed over. For
    // example, if held is 0, this returns 1.
    client->handBack(generation, (held + 1) % RemoteContext::bufferCount);  // never sent
    client->handBack(generation + 1, held);                                  // another set
    // Index 7 is beyond the three buffers.
    client->handBack(generation, 7);                                         // no such buffer
    ASSERT_TRUE(test::eventually([&] { return channels.refusedReturns() == 3; }));
    // The first hand-back is accepted. The second names a buffer no longer held, so it raises the
    // count to four.
    client->handBack(generation, held);
    client->handBack(generation, held);  // a second time
    ASSERT_TRUE(test::eventually([&] { return channels.refusedReturns() == 4; }));
    // Refused hand-backs are counted but do not end the connection.
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SharedSurfaceChannel, TheSurfaceOutlivesItsConnectionAndTheNextAgentSeesItsNewestFrame) {
    auto client = attach(context->contextId(), presenter);
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 1; }));
    context->composeNow();
    context->composeNow();
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 3; }));
    const auto composed = context->framesComposed();
    context->composeNow();  // waits: the agent holds all three
    // Dropping the agent's end returns the buffers it held, so the waiting composition runs once.
    client.reset();         // the agent's end goes: what it held comes back
    ASSERT_TRUE(test::eventually([&] { return context->framesComposed() == composed + 1; }));

    RecordingPresenter next;
    auto again = attach(context->contextId(), next);
    ASSERT_TRUE(test::eventually([&] { return next.read([&] { return next.frames.size(); }) == 1; }));
    // A fresh presenter receives the whole buffer set again.
    EXPECT_EQ(next.read([&] { return next.bufferSets; }), 1) << "the buffers are sent again to a new connection";
}

TEST_F(SharedSurfaceChannel, EachSideEndsAConnectionThatSendsWhatItMayNot) {
    RecordingPresenter other;
    // XOR with a nonzero constant always gives an id different from this context's.
    auto stranger = attach(context->contextId() ^ 0x5A5A5A5Au, other);
    EXPECT_TRUE(test::eventually([&] { return !stranger->isConnected(); })) << "a context of no one";

    auto first = attach(context->contextId(), presenter);
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 1; }));
    // A second connection to a context that is already attached is ended, while the first stays
    // connected.
    auto second = attach(context->contextId(), other);
    EXPECT_TRUE(test::eventually([&] { return !second->isConnected(); })) << "a surface already shown";
    EXPECT_TRUE(first->isConnected());

    // A second context with an 8×8 root and no background, used for the refusing presenter.
    auto another = channels.makeContext(scheduler, clock);
    another->setLayer(layers::Layer::make());
    another->layer()->setFrame({{0, 0}, {8, 8}});
    layers::transaction::flush();
    RecordingPresenter refusing;
    refusing.refuseBuffers = true;
    // This presenter throws on the buffer set; its client counts that as a refused message and
    // disconnects.
    auto refused = attach(another->contextId(), refusing);
    EXPECT_TRUE(test::eventually([&] { return !refused->isConnected(); })) << "buffers the presenter refused";
    EXPECT_GT(refused->refusedMessages(), 0u);
    another->invalidate();
    // Each ended connection tells its presenter.
    EXPECT_TRUE(test::eventually([&] { return other.read([&] { return other.invalidations; }) >= 2; }));
    EXPECT_TRUE(test::eventually([&] { return refusing.read([&] { return refusing.invalidations; }) >= 1; }));
}

// A presenter whose frames wait at a gate: a handler stays in flight on the queue.
struct GatedPresenter final : SurfacePresenter {
    // inFrame shows that a frame handler is blocked at the gate, open releases it, and clientGone
    // is set only after the client's reset returned.
    std::mutex mutex;
    std::condition_variable changed;
    bool inFrame = false;
    bool open = false;
    bool clientGone = false;
    int callsAfterTheClientWent = 0;

    void buffersArrived(std::uint32_t, std::uint32_t, const PixelLayout&, const std::vector<int>&) override {
        note();
    }
    // Blocks the client's handler queue inside this call until the test sets open.
    bool frameArrived(std::uint32_t, std::uint32_t, int) override {
        std::unique_lock lock(mutex);
        inFrame = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        if (clientGone) ++callsAfterTheClientWent;
        return true;
    }
    void invalidated(std::uint32_t) override { note(); }
    // Counts any callback that runs after the client was let go.
    void note() {
        std::lock_guard lock(mutex);
        if (clientGone) ++callsAfterTheClientWent;
    }
};

TEST_F(SharedSurfaceChannel, LettingGoOfTheClientWaitsForTheHandlerInFlightSoItsPresenterMayGoNext) {
    GatedPresenter gated;
    auto client = attach(context->contextId(), gated);
    {
        std::unique_lock lock(gated.mutex);
        // Waits up to 10 s for the first frame handler to reach the gate.
        ASSERT_TRUE(gated.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gated.inFrame; }));
    }
    // The reset runs on another thread because it is expected to block while the handler is in
    // flight.
    auto gone = std::async(std::launch::async, [&] {
        client.reset();
        std::lock_guard lock(gated.mutex);
        gated.clientGone = true;
    });
    // Still not finished after 200 ms, which means the reset is waiting for the gated handler.
    EXPECT_EQ(gone.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the client went while its queue was still in the presenter";
    {
        std::lock_guard lock(gated.mutex);
        // Opening the gate lets the handler return, the reset then completes, and only after that
        // is clientGone set.
        gated.open = true;
    }
    gated.changed.notify_all();
    gone.wait();
    std::lock_guard lock(gated.mutex);
    // No handler, including invalidated, touched the presenter after the reset returned.
    EXPECT_EQ(gated.callsAfterTheClientWent, 0);
}

TEST_F(SharedSurfaceChannel, AnInvalidatedContextEndsItsConnection) {
    auto client = attach(context->contextId(), presenter);
    ASSERT_TRUE(test::eventually([&] { return frames().size() == 1; }));
    // Invalidation ends the agent's connection and tells its presenter, without any message being
    // refused.
    context->invalidate();
    EXPECT_TRUE(test::eventually([&] { return !client->isConnected(); }));
    EXPECT_TRUE(test::eventually([&] { return presenter.read([&] { return presenter.invalidations; }) >= 1; }));
    EXPECT_EQ(client->refusedMessages(), 0u);
}

}  // namespace
}  // namespace vividra::surfaces
