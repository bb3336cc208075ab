/*
 * Remote-context callbacks arrive through the SurfaceSink overrides: buffersCreated records the
 * pixel layout, frameReady copies a whole buffer and counts it, and the accessors read those
 * copies under the same mutex from the test's thread. frameReady sizes its copy from the last
 * recorded layout.
 */
#pragma once
// A surface as the agent sees it, for the diagnostic modes' tests: a remote context over a
// root layer whose composed frames are copied as they arrive and handed straight back.

#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"

namespace vividra::extension {

class SurfaceFrames final : public surfaces::SurfaceSink {
public:
    // The context is created with display id 1 and this object as its sink; the root layer covers
    // the whole surface from (0, 0) and is set on the context only after its frame is set.
    SurfaceFrames(platform::Scheduler& scheduler, const platform::Clock& clock, layers::Size size)
        : context_(surfaces::RemoteContext::create(*this, scheduler, clock, 1u)), root(layers::Layer::make()) {
        root->setFrame({{0, 0}, size});
        context_->setLayer(root);
    }
    // Invalidated first, because the context was handed this object as its sink.
    ~SurfaceFrames() override { context_->invalidate(); }
    SurfaceFrames(const SurfaceFrames&) = delete;
    SurfaceFrames& operator=(const SurfaceFrames&) = delete;

    void buffersCreated(std::uint32_t, std::uint32_t, const surfaces::PixelLayout& layout,
                        const std::vector<int>&) override {
        std::lock_guard lock(mutex_);
        layout_ = layout;
    }
    void frameReady(std::uint32_t, std::uint32_t generation, int index) override {
        {
            std::lock_guard lock(mutex_);
            const std::uint8_t* pixels = context_->buffer(index)->pixels();
            // Copies stride × height bytes, row padding included: stride 256 and height 36 give
            // 9216 bytes.
            latest_.assign(pixels, pixels + static_cast<std::size_t>(layout_.stride) * layout_.height);
            ++frames_;
        }
        // Handed back only after the copy, so the buffer is not reused while it is read, and
        // outside the lock.
        context_->bufferReturned(generation, index);
    }
    void invalidated(std::uint32_t) override {}

    std::uint64_t frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The latest frame's pixel as 0xAARRGGBB; 0 before any frame.
    std::uint32_t pixel(int x, int y) const {
        std::lock_guard lock(mutex_);
        if (latest_.empty()) return 0;
        const std::uint8_t* at = latest_.data() + static_cast<std::size_t>(y) * layout_.stride + x * 4;
        // The bytes lie blue, green, red, alpha: 0x10, 0x20, 0x30, 0xFF read as 0xFF302010.
        return static_cast<std::uint32_t>(at[3]) << 24 | at[2] << 16 | at[1] << 8 | at[0];
    }
    int width() const {
        std::lock_guard lock(mutex_);
        return layout_.width;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<surfaces::RemoteContext> context_;
    surfaces::PixelLayout layout_;
    std::vector<std::uint8_t> latest_;
    std::uint64_t frames_ = 0;

public:
    // The constructor sizes it to the whole surface; tests compose by changing this tree.
    const std::shared_ptr<layers::Layer> root;
};

}  // namespace vividra::extension
