#pragma once
// The process's registry of live request handlers and the push of fresh settings view models
// to every agent connection, followed by the request to drop cached snapshots; library
// changes push once, 0.5 s after the last of a burst.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

namespace vividra::extension {

class ExtensionLog;
class SerialQueue;
class WallpaperXPCHandler;
class WorkerPool;
class WorkItem;

// Unset: buildSettingsViewModelsXPC() of the running extension, the main queue, the shared
// worker pool and the shared log.
struct SettingsPushEnvironment {
    std::function<std::optional<kit::Value>()> build;
    SerialQueue* mainQueue = nullptr;
    WorkerPool* workers = nullptr;
    ExtensionLog* log = nullptr;
};

class SettingsPush {
public:
    static constexpr std::chrono::milliseconds libraryChangeDelay{500};

    explicit SettingsPush(SettingsPushEnvironment environment = {});
    SettingsPush(const SettingsPush&) = delete;
    SettingsPush& operator=(const SettingsPush&) = delete;

    // The process's registry, made on first use and kept for the process.
    static SettingsPush& shared();

    // Drops the dead entries, then adds one for `handler` (twice registered: two entries).
    // The registry holds handlers weakly.
    void registerHandler(const std::shared_ptr<WallpaperXPCHandler>& handler);
    // Drops every entry that is dead or refers to `handler`.
    void unregisterHandler(const WallpaperXPCHandler* handler);
    // The number of entries, dead ones included.
    std::size_t entryCount() const;

    // Builds the view models and sends them to every live connection with an agent proxy,
    // one after the other, each waiting for its reply (an error reply, or a connection that
    // ends first, is logged and the push goes on); then `invalidateSnapshots()`. Nothing is
    // sent when the build fails or no connection has a proxy. Blocking; any thread but a
    // connection's queue.
    void push();
    // Asks every live connection with a proxy to drop its cached snapshots; does not wait.
    void invalidateSnapshots();
    // On the main queue only: (re)schedules one push `libraryChangeDelay` later, on the
    // worker pool.
    void libraryDidChange();

private:
    struct WeakHandler {
        std::weak_ptr<WallpaperXPCHandler> handler;
    };

    // The proxies of the live handlers that have one, in registration order. Holds `lock_`
    // while each handler's own lock is taken, never the reverse.
    std::vector<std::shared_ptr<kit::AgentProxy>> liveProxies() const;
    ExtensionLog& log() const;

    SettingsPushEnvironment environment_;
    mutable std::mutex lock_;
    std::vector<WeakHandler> handlers_;  // guarded by lock_
    std::shared_ptr<WorkItem> pending_;  // the main queue's
};

}  // namespace vividra::extension
