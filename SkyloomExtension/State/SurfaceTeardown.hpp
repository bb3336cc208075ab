#pragma once
// The delayed teardown of invalidated surfaces: 15 s of grace on the lifecycle queue, so a
// surface acquired again under the same key keeps its renderer; afterwards the registry
// entry goes, its renderer stops, its context is invalidated and shuffle is re-synced.

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"

namespace vividra::extension {

class SurfaceTeardown {
public:
    // Lifecycle.teardownGrace.
    static constexpr std::chrono::seconds grace{15};

    // Teardowns of `state`'s surfaces on `queue`; `syncShuffle` runs after each.
    SurfaceTeardown(SerialQueue& queue, WallpaperState& state, std::function<void()> syncShuffle,
                    ExtensionLog& log = ExtensionLog::shared());
    SurfaceTeardown(const SurfaceTeardown&) = delete;
    SurfaceTeardown& operator=(const SurfaceTeardown&) = delete;
    ~SurfaceTeardown();

    // The lifecycle queue's, on the shared registry and shuffle controller.
    static SurfaceTeardown& shared();

    // On the queue: (re)starts the grace of `key`; a pending one of the same key is cancelled.
    void schedule(const DisplayKey& key);
    // On the queue: what an acquire of `key` does; whether a teardown was pending.
    bool cancel(const DisplayKey& key);
    // On the queue: the teardowns pending.
    std::size_t pending() const { return timers_.size(); }

private:
    void tearDown(const DisplayKey& key);

    SerialQueue& queue_;
    WallpaperState& state_;
    std::function<void()> syncShuffle_;
    ExtensionLog& log_;
    // Lifecycle.teardownTimers: touched only on the queue, so it has no lock.
    std::unordered_map<DisplayKey, std::shared_ptr<WorkItem>> timers_;
};

// The invalidate handler's step: the shared teardown of `key`. On the lifecycle queue.
void scheduleTeardown(const DisplayKey& key);

}  // namespace vividra::extension
