// Sealed surface buffers and remote contexts handing frames to the agent and back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"

namespace vividra::surfaces {
namespace {

// Keeps only the most recent buffer set and checks that every frame names that set's generation.
struct RecordingSink final : SurfaceSink {
    std::vector<int> descriptors;
    PixelLayout layout;
    std::uint32_t generation = 0;
    std::vector<int> frames;
    int invalidations = 0;
    // Each new set replaces the stored generation, layout and descriptors.
    void buffersCreated(std::uint32_t, std::uint32_t g, const PixelLayout& l, const std::vector<int>& d) override {
        generation = g;
        layout = l;
        descriptors = d;
    }
    void frameReady(std::uint32_t, std::uint32_t g, int index) override {
        EXPECT_EQ(g, generation) << "a frame names a buffer of the set last sent";
        frames.push_back(index);
    }
    void invalidated(std::uint32_t) override { ++invalidations; }
};

TEST(SharedSurface, TheReceiverMapsOnlySealedBuffersThatCoverTheirFrame) {
    // 64 pixels of 4 bytes give 256 bytes per row, and 32 rows give 8192 bytes.
    const PixelLayout layout{64, 32, 256};
    auto buffer = SharedBuffer::create(layout);
    buffer.pixels()[0] = 42;
    // Adopting the same descriptor maps the same memory, so the byte written through buffer is
    // read back through mapped.
    auto mapped = SharedBuffer::adopt(buffer.descriptor(), layout, false);
    EXPECT_EQ(mapped.pixels()[0], 42);
    EXPECT_NE(::ftruncate(buffer.descriptor(), 16), 0) << "sealed against shrinking";
    // 64 rows of 256 bytes need 16384 bytes, more than the 8192 the buffer has.
    EXPECT_THROW(SharedBuffer::adopt(buffer.descriptor(), PixelLayout{64, 64, 256}, false), SurfaceError)
        << "a frame larger than the buffer";

    // A 65536-byte memfd is large enough, so it is refused only because it has no seals.
    const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(unsealed, 1 << 16), 0);
    EXPECT_THROW(SharedBuffer::adopt(unsealed, layout, false), SurfaceError);
    ::close(unsealed);
    // Zero width; a stride of 39, below 10×4=40; and 2^20 rows of 2^22 bytes, which is 2^42 bytes.
    for (const PixelLayout bad : {PixelLayout{0, 1, 4}, PixelLayout{10, 1, 39}, PixelLayout{1 << 20, 1 << 20, 1 << 22}})
        EXPECT_THROW(SharedBuffer::create(bad), SurfaceError);
}

TEST(SharedSurface, ContextsComposeIntoFreeBuffersOnlyAndRefuseForeignReturns) {
    RecordingSink sink;
    platform::ManualScheduler scheduler;
    platform::ManualClock clock;
    // Two contexts made on the same sink get different nonzero ids.
    auto context = RemoteContext::create(sink, scheduler, clock, 7u);
    EXPECT_NE(context->contextId(), 0u);
    EXPECT_NE(RemoteContext::create(sink, scheduler, clock)->contextId(), context->contextId());

    auto root = layers::Layer::make();
    root->setFrame({{0, 0}, {40, 20}});
    root->setContentsScale(2.0);
    root->setBackgroundColor(layers::Color{1, 0, 0, 1});
    context->setLayer(root);
    layers::transaction::flush();
    ASSERT_EQ(sink.frames.size(), 1u);
    // 40×20 points at scale 2 gives 80×40 pixels, and 80×4 gives 320 bytes per row.
    EXPECT_EQ(sink.layout, (PixelLayout{80, 40, 320}));
    ASSERT_EQ(sink.descriptors.size(), 3u);
    const auto* pixels = context->buffer(sink.frames[0])->pixels();
    // In the first pixel, bytes 2 and 3 are the red and alpha channels.
    EXPECT_EQ(pixels[2], 255) << "red";
    EXPECT_EQ(pixels[3], 255);

    layers::transaction::flush();
    EXPECT_EQ(sink.frames.size(), 1u) << "nothing changed: nothing composed";
    // composeNow composes even though nothing changed. These two calls fill the other two buffers,
    // so the agent now holds all three.
    context->composeNow();
    context->composeNow();
    ASSERT_EQ(sink.frames.size(), 3u);
    context->composeNow();
    EXPECT_EQ(sink.frames.size(), 3u) << "every buffer is with the agent: none may be written";
    // Index 5 is beyond the three buffers and -1 is below zero; both are refused.
    EXPECT_FALSE(context->bufferReturned(sink.generation, 5));
    EXPECT_FALSE(context->bufferReturned(sink.generation, -1));
    EXPECT_TRUE(context->bufferReturned(sink.generation, sink.frames[1]));
    EXPECT_EQ(sink.frames.size(), 4u) << "the waiting composition takes the returned buffer";
    EXPECT_EQ(sink.frames.back(), sink.frames[1]);

    // A new pixel size: a new set. The agent's hand-back of a buffer of the earlier set
    // must not free the buffer at the same index of the new one.
    const auto earlier = sink.generation;
    // 30×20 at scale 2 gives 60×40 pixels and 240 bytes per row.
    root->setFrame({{0, 0}, {30, 20}});
    layers::transaction::flush();
    ASSERT_NE(sink.generation, earlier);
    EXPECT_EQ(sink.layout, (PixelLayout{60, 40, 240}));
    context->composeNow();
    context->composeNow();
    // The flush composed frame 4 into the new set, and the two composeNow calls add frames 5 and
    // 6.
    ASSERT_EQ(sink.frames.size(), 7u);
    // Refused because the generation is old, even though the same index exists in the new set.
    EXPECT_FALSE(context->bufferReturned(earlier, sink.frames[4]));
    context->composeNow();
    EXPECT_EQ(sink.frames.size(), 7u) << "all three of the new set are still with the agent";
    ASSERT_TRUE(context->bufferReturned(sink.generation, sink.frames[4]));
    ASSERT_EQ(sink.frames.size(), 8u);
    EXPECT_TRUE(context->bufferReturned(sink.generation, sink.frames[5]));
    EXPECT_TRUE(context->bufferReturned(sink.generation, sink.frames[6]));

    // After invalidation a held buffer is still accepted once, but no frame is drawn any more.
    context->invalidate();
    EXPECT_EQ(sink.invalidations, 1);
    EXPECT_TRUE(context->bufferReturned(sink.generation, sink.frames[0]));
    EXPECT_FALSE(context->bufferReturned(sink.generation, sink.frames[0])) << "handed back twice";
    EXPECT_EQ(sink.frames.size(), 8u) << "an invalidated context draws no more";
}

}  // namespace
}  // namespace vividra::surfaces
