// Pending teardowns and the end of their grace.
#include "SkyloomExtension/State/SurfaceTeardown.hpp"

#include <fmt/format.h>

#include "SkyloomExtension/Playback/ShuffleController.hpp"

namespace vividra::extension {

SurfaceTeardown::SurfaceTeardown(SerialQueue& queue, WallpaperState& state, std::function<void()> syncShuffle,
                                 ExtensionLog& log)
    : queue_(queue), state_(state), syncShuffle_(std::move(syncShuffle)), log_(log) {}

SurfaceTeardown::~SurfaceTeardown() {
    // Pending items refer to this object; they must not run once it has gone.
    if (queue_.isCurrent()) {
        // timers_ is touched only on the queue. So the items are cancelled directly when already
        // on the queue, where a sync would wait on itself, and through sync otherwise.
        for (const auto& [key, item] : timers_) item->cancel();
    } else {
        queue_.sync([this] {
            for (const auto& [key, item] : timers_) item->cancel();
        });
    }
}

SurfaceTeardown& SurfaceTeardown::shared() {
    // Never deleted, so the items pending in it always refer to a live object.
    static auto* teardown = new SurfaceTeardown(Lifecycle::queue(), WallpaperState::shared(),
                                                [] { ShuffleController::shared().syncActiveWithContexts(); });
    return *teardown;  // kept for the process
}

void SurfaceTeardown::schedule(const DisplayKey& key) {
    // A pending item of the same key is cancelled first, so only the latest grace fires; timers_
    // holds one item per key.
    if (const auto found = timers_.find(key); found != timers_.end()) found->second->cancel();
    auto item = WorkItem::make([this, key] { tearDown(key); });
    timers_[key] = item;
    queue_.asyncAfter(grace, item);
}

bool SurfaceTeardown::cancel(const DisplayKey& key) {
    const auto found = timers_.find(key);
    // Returns false when nothing is pending for key; otherwise the item will not run and its entry
    // is removed.
    if (found == timers_.end()) return false;
    found->second->cancel();
    timers_.erase(found);
    return true;
}

void SurfaceTeardown::tearDown(const DisplayKey& key) {
    // The entry is removed whether or not the registry still had a context, and shuffle is
    // re-synced in both cases.
    timers_.erase(key);
    const bool removed = state_.tearDownContext(key);
    log_.write(removed ? fmt::format("  [teardown] grace fired for display {} → stopped renderer + invalidated CAContext",
                                     key.displayID)
                       : fmt::format("  [teardown] grace fired for display {} → nothing to tear down", key.displayID));
    if (syncShuffle_) syncShuffle_();
}

void scheduleTeardown(const DisplayKey& key) { SurfaceTeardown::shared().schedule(key); }

}  // namespace vividra::extension
