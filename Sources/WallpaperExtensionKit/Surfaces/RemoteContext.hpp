#pragma once
// A remote context: a non-zero 32-bit id that names a layer tree to the agent, which shows
// it. The context composes its tree into a few sealed shared-memory buffers of its pixel
// size whenever its video shows a frame, a transaction flushes or an animation runs, and
// hands each composed buffer to its sink; the agent hands buffers back, and a buffer is
// never written while the agent holds it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "WallpaperExtensionKit/Layers/Compositor.hpp"
#include "WallpaperExtensionKit/Layers/Layer.hpp"
#include "WallpaperExtensionKit/Surfaces/SharedBuffer.hpp"

namespace vividra::surfaces {

// Where a context's buffers and frames go: the surface channel to the agent. Each set of
// buffers (one per pixel size) has a generation, so that a buffer of an earlier set that
// the agent hands back is never taken for the buffer at the same index of a later one.
class SurfaceSink {
public:
    virtual ~SurfaceSink() = default;
    // The context's buffers (for a new pixel size), sent once each; earlier ones are gone.
    virtual void buffersCreated(std::uint32_t contextId, std::uint32_t generation, const PixelLayout& layout,
                                const std::vector<int>& descriptors) = 0;
    // Buffer `index` of set `generation` holds a new frame; it belongs to the agent until
    // handed back.
    virtual void frameReady(std::uint32_t contextId, std::uint32_t generation, int index) = 0;
    virtual void invalidated(std::uint32_t contextId) = 0;
};

class RemoteContext final : public layers::LayerHost, public std::enable_shared_from_this<RemoteContext> {
public:
    static constexpr int bufferCount = 3;
    static constexpr double animationInterval = 1.0 / 30.0;

    // `displayId` is the option a context may be made for. The sink, scheduler and clock
    // must outlive the context.
    static std::shared_ptr<RemoteContext> create(SurfaceSink& sink, platform::Scheduler& scheduler,
                                                 const platform::Clock& clock,
                                                 std::optional<std::uint32_t> displayId = std::nullopt);
    ~RemoteContext() override;

    std::uint32_t contextId() const { return contextId_; }
    std::optional<std::uint32_t> displayId() const { return displayId_; }
    std::shared_ptr<layers::Layer> layer() const;
    void setLayer(std::shared_ptr<layers::Layer> root);
    // Stops drawing and tells the sink, after a composition in progress ended: the sink
    // hears nothing more from this context. The id is never used again in this process.
    void invalidate();
    bool isValid() const;

    // The agent hands buffer `index` of set `generation` back. False (and nothing changes)
    // when that is not one of this context's current buffers or the agent did not hold it.
    bool bufferReturned(std::uint32_t generation, int index);
    // Composes at once when a buffer is free (else as soon as one comes back).
    void composeNow();
    // The buffers of the current size (tests and benchmarks look at their pixels).
    const SharedBuffer* buffer(int index) const;
    std::uint32_t generation() const;
    std::uint64_t framesComposed() const;

    void treeChanged() override;
    void videoFrameShown() override;

private:
    RemoteContext(SurfaceSink& sink, platform::Scheduler& scheduler, const platform::Clock& clock,
                  std::optional<std::uint32_t> displayId);

    SurfaceSink& sink_;
    platform::Scheduler& scheduler_;
    const platform::Clock& clock_;
    const std::uint32_t contextId_;
    const std::optional<std::uint32_t> displayId_;

    mutable std::mutex mutex_;
    // Held while composing and handing a frame to the sink, and by invalidate; recursive for
    // a sink that hands a buffer back at once.
    std::recursive_mutex composeMutex_;
    std::shared_ptr<layers::Layer> root_;
    bool valid_ = true;
    bool dirty_ = false;
    bool pending_ = false;
    std::vector<SharedBuffer> buffers_;
    std::vector<bool> withAgent_;
    PixelLayout layout_;
    std::uint32_t generation_ = 0;
    layers::Compositor compositor_;
    std::shared_ptr<platform::ScheduledWork> animationTick_;
    std::uint64_t composed_ = 0;
};

}  // namespace vividra::surfaces
