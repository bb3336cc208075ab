// Remote contexts: composition into shared buffers.
#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <set>

namespace vividra::surfaces {
namespace {

// Context ids: random, non-zero, never given twice in a process.
std::uint32_t newContextId() {
    // The set only grows, so an id stays taken for the whole process even after its context is
    // invalidated.
    static std::mutex mutex;
    static std::set<std::uint32_t> used;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    while (true) {
        const std::uint32_t id = generator();
        // Zero and any id already handed out are drawn again.
        if (id != 0 && used.insert(id).second) return id;
    }
}

}  // namespace

std::shared_ptr<RemoteContext> RemoteContext::create(SurfaceSink& sink, platform::Scheduler& scheduler,
                                                     const platform::Clock& clock,
                                                     std::optional<std::uint32_t> displayId) {
    std::shared_ptr<RemoteContext> context(new RemoteContext(sink, scheduler, clock, displayId));
    // The weak pointer keeps the registration from holding the context alive. On each flush the
    // hook takes dirty_ under mutex_ and composes outside it, so many treeChanged calls between
    // flushes yield one composition.
    layers::transaction::registerHost(context.get(), [weak = std::weak_ptr<RemoteContext>(context)] {
        auto self = weak.lock();
        if (!self) return;
        bool dirty = false;
        {
            std::lock_guard lock(self->mutex_);
            dirty = std::exchange(self->dirty_, false);
        }
        if (dirty) self->composeNow();
    });
    return context;
}

RemoteContext::RemoteContext(SurfaceSink& sink, platform::Scheduler& scheduler, const platform::Clock& clock,
                             std::optional<std::uint32_t> displayId)
    : sink_(sink), scheduler_(scheduler), clock_(clock), contextId_(newContextId()), displayId_(displayId) {}

RemoteContext::~RemoteContext() {
    // Unregistered first, so a flush can no longer reach a context that is being destroyed.
    layers::transaction::unregisterHost(this);
    std::lock_guard lock(mutex_);
    if (animationTick_) animationTick_->cancel();
    if (root_) root_->setHost({});
}

std::shared_ptr<layers::Layer> RemoteContext::layer() const {
    std::lock_guard lock(mutex_);
    return root_;
}

void RemoteContext::setLayer(std::shared_ptr<layers::Layer> root) {
    std::lock_guard lock(mutex_);
    // The old root is detached before the new one is attached. The next transaction flush
    // composes, not this call.
    if (root_) root_->setHost({});
    root_ = std::move(root);
    if (root_) root_->setHost(weak_from_this());
    dirty_ = true;
}

void RemoteContext::invalidate() {
    // Waits for a composition in progress: once this returns the sink hears nothing more.
    std::lock_guard composing(composeMutex_);
    {
        std::lock_guard lock(mutex_);
        // A second call returns here, so the sink hears `invalidated` once.
        if (!valid_) return;
        valid_ = false;
        if (animationTick_) animationTick_->cancel();
        // The tree goes back to its other owners alone: a video display in it must not end
        // on its own thread, in the frame observer that reached this context last.
        if (root_) root_->setHost({});
        root_.reset();
    }
    sink_.invalidated(contextId_);
}

bool RemoteContext::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

bool RemoteContext::bufferReturned(std::uint32_t generation, int index) {
    bool compose = false;
    {
        std::lock_guard lock(mutex_);
        // Refuses a stale generation, an index out of range, or a buffer already free, so a
        // duplicate return gives false.
        if (generation != generation_ || index < 0 || static_cast<std::size_t>(index) >= withAgent_.size() || !withAgent_[static_cast<std::size_t>(index)])
            return false;
        withAgent_[static_cast<std::size_t>(index)] = false;
        // A composition deferred because every buffer was held runs now, using the buffer just
        // returned.
        compose = std::exchange(pending_, false);
    }
    if (compose) composeNow();
    return true;
}

const SharedBuffer* RemoteContext::buffer(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= buffers_.size()) return nullptr;
    // The pointer dangles once a new pixel size replaces buffers_.
    return &buffers_[static_cast<std::size_t>(index)];
}

std::uint32_t RemoteContext::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::uint64_t RemoteContext::framesComposed() const {
    std::lock_guard lock(mutex_);
    return composed_;
}

void RemoteContext::treeChanged() {
    std::lock_guard lock(mutex_);
    dirty_ = true;
}

void RemoteContext::videoFrameShown() {
    // Video frames compose at once instead of waiting for a transaction flush.
    composeNow();
}

void RemoteContext::composeNow() {
    // Serialises compositions; recursion lets a sink that returns a buffer re-enter composeNow on
    // the same thread.
    std::lock_guard composing(composeMutex_);
    std::shared_ptr<layers::Layer> root;
    PixelLayout wanted;
    {
        std::lock_guard lock(mutex_);
        if (!valid_ || !root_) return;
        root = root_;
    }
    {
        std::lock_guard tree(layers::treeMutex());
        const auto& s = root->stateLocked();
        // A scale of zero or below counts as 1. Bounds 200x100 at scale 2 give 400x200 pixels and
        // 1600 bytes per row.
        const double scale = s.contentsScale > 0 ? s.contentsScale : 1.0;
        const double w = std::floor(s.bounds.size.width * scale), h = std::floor(s.bounds.size.height * scale);
        // Below 1 or above 16384 pixels in either direction, and NaN, skip the frame.
        if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return;
        wanted = PixelLayout{static_cast<int>(w), static_cast<int>(h), static_cast<int>(w) * 4};
    }
    std::vector<int> announce;
    int index = -1;
    std::uint32_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // A new size gets three fresh buffers and the next generation, and all their descriptors
        // are announced.
        if (!(wanted == layout_)) {
            // A new pixel size: new buffers, sent once; the old ones go when the agent lets go
            // of its copies (its descriptors keep them alive).
            buffers_.clear();
            for (int i = 0; i < bufferCount; ++i) buffers_.push_back(SharedBuffer::create(wanted));
            withAgent_.assign(bufferCount, false);
            layout_ = wanted;
            ++generation_;
            for (const auto& buffer : buffers_) announce.push_back(buffer.descriptor());
        }
        // Takes the first buffer the agent does not hold. With all three held, pending_ defers the
        // frame until bufferReturned.
        for (std::size_t i = 0; i < withAgent_.size(); ++i)
            if (!withAgent_[i]) {
                index = static_cast<int>(i);
                break;
            }
        if (index < 0) {
            pending_ = true;
            return;
        }
        generation = generation_;
    }
    // The agent learns a generation's buffers before any frame in them.
    if (!announce.empty()) sink_.buffersCreated(contextId_, generation, wanted, announce);
    // Used outside mutex_: buffers_ changes only inside composeNow, which composeMutex_
    // serialises.
    SharedBuffer& target = buffers_[static_cast<std::size_t>(index)];
    const bool animating =
        compositor_.compose(*root, target.pixels(), wanted.width, wanted.height, wanted.stride, clock_.monotonic());
    {
        std::lock_guard lock(mutex_);
        withAgent_[static_cast<std::size_t>(index)] = true;
        ++composed_;
        // Each composition cancels the previous tick, so at most one is pending.
        if (animationTick_) animationTick_->cancel();
        animationTick_.reset();
        if (animating && valid_) {
            // While the compositor reports animation, composes again after 1/30 s (33333333 ns).
            animationTick_ = scheduler_.schedule(
                std::chrono::nanoseconds(static_cast<std::int64_t>(animationInterval * 1e9)),
                [weak = weak_from_this()] {
                    if (auto self = weak.lock()) self->composeNow();
                });
        }
    }
    // Called outside mutex_, so the sink may hand a buffer back from within.
    sink_.frameReady(contextId_, generation, index);
}

}  // namespace vividra::surfaces
