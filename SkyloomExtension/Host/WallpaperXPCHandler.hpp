#pragma once
// The exported object of one agent connection: it answers the 21 operations of the
// extension's protocol, keeps the agent's proxy under its lock, and gives every request the
// same shape (served flag, healthy-connection note, body inline, on the lifecycle queue or
// as a task on the worker pool, exactly one reply).
//
// Where each request runs and whether it marks the connection served is the table
// `WallpaperXPCHandler::requests`; each operation enters through `enter`, which reads it.
// A request's body is a member of its own (`updateBody`, `acquireBody`, ...), defined in the
// file of its concern:
//   WallpaperXPCHandler.cpp   the fields, the table and the common shape
//   FixedRequests.cpp         choice, menu, download, shuffle and the fixed answers
//   SurfaceUpdate.cpp         the update body
//   SurfaceRequests.cpp       acquire, invalidate, snapshot, remove-choice and
//                             selected-choices-changed
//   SettingsRequests.cpp      the settings view models

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

namespace vividra::extension {

class ExtensionLog;
class PowerMonitor;
class SerialQueue;
class ShuffleController;
class SpiralRecovery;
class SurfaceAcquisition;
class SurfaceTeardown;
class VideoLibrary;
struct RemoteObjectSources;
struct SettingsBuildSources;
class UrlOpener;
class WallpaperPrefs;
class WallpaperState;
class WorkerPool;

// What the handler reads and changes. Unset: the process's shared objects (resolved when a
// request first needs them, so a handler can be made without them), the lifecycle queue,
// the shared worker pool and the system's URL opener.
struct HandlerEnvironment {
    WallpaperState* state = nullptr;
    WallpaperPrefs* prefs = nullptr;
    PowerMonitor* power = nullptr;
    ShuffleController* shuffle = nullptr;
    SpiralRecovery* recovery = nullptr;
    SerialQueue* lifecycleQueue = nullptr;
    WorkerPool* workers = nullptr;
    UrlOpener* opener = nullptr;
    ExtensionLog* log = nullptr;
    // The surface requests' objects: the acquisition, the teardowns, the library and the
    // classes and current video of snapshots.
    SurfaceAcquisition* acquisition = nullptr;
    SurfaceTeardown* teardown = nullptr;
    VideoLibrary* library = nullptr;
    const RemoteObjectSources* objects = nullptr;
    // What the settings view models are built from (unset: the running extension's, with
    // the handler's library and log).
    const SettingsBuildSources* settings = nullptr;
};

class WallpaperXPCHandler final : public kit::WallpaperExtensionXPCProtocol,
                                  public std::enable_shared_from_this<WallpaperXPCHandler> {
public:
    // Where a request's body runs.
    enum class Runs : std::uint8_t {
        inlined,  // on the connection's queue; the reply goes out before the operation returns
        queue,    // on the lifecycle queue, one at a time with the surface requests of every connection
        task,     // as a task on the worker pool
    };
    struct Request {
        std::string_view selector;
        bool served;  // marks the connection served and reports it healthy
        Runs runs;
    };
    // The 21 requests, in the order of the protocol's table.
    static const std::array<Request, 21> requests;
    // The entry of `selector`, or nullptr.
    static const Request* request(std::string_view selector);

    // A handler with nothing served, no agent proxy, pid −1, no preview acquired and the
    // previous presentation mode "default".
    static std::shared_ptr<WallpaperXPCHandler> make(HandlerEnvironment environment = {});
    ~WallpaperXPCHandler() override;
    WallpaperXPCHandler(const WallpaperXPCHandler&) = delete;
    WallpaperXPCHandler& operator=(const WallpaperXPCHandler&) = delete;

    // The agent's proxy, read and replaced under the handler's own lock (never held while
    // calling out). Set by the connection set-up before the connection resumes, cleared
    // when it ends; requests that run later find none.
    std::shared_ptr<kit::AgentProxy> agentProxy() const;
    void setAgentProxy(std::shared_ptr<kit::AgentProxy> proxy);

    // The peer's process id, stored by the connection set-up before the connection resumes.
    std::int32_t connectionPID() const { return connectionPID_.load(); }
    void setConnectionPID(std::int32_t pid) { connectionPID_.store(pid); }

    // Whether the last acquisition on this connection asked for a preview surface.
    bool acquiredAsPreview() const { return acquiredAsPreview_.load(); }
    void setAcquiredAsPreview(bool preview) { acquiredAsPreview_.store(preview); }

    // Whether any request of the served kind arrived; once true it stays true.
    bool didServeMethod() const { return servedMethod_.load(); }

    // The presentation mode of the previous update on this connection ("default" before
    // the first). Read and replaced by the update body on the lifecycle queue only.
    const std::string& previousPresentationMode() const { return previousPresentationMode_; }

    // --- The protocol ---
    void acquire(Object id, Object request, kit::ObjectReply reply) override;
    void update(Object id, Object request, kit::ErrorReply reply) override;
    void invalidate(Object id, kit::ErrorReply reply) override;
    void snapshot(Object id, kit::ObjectReply reply) override;
    void provideSettingsViewModels(Object contentTypes, kit::ObjectReply reply) override;
    void addChoiceRequest(Object choiceRequest, Object process, kit::ObjectReply reply) override;
    void removeChoiceRequest(Object choiceRequest, kit::ErrorReply reply) override;
    void selectedChoicesDidChange(Object choiceIDs, kit::ErrorReply reply) override;
    void invokeContextMenuAction(Object menuItemID, Object groupItemID, kit::ErrorReply reply) override;
    void isChoiceDownloaded(Object choiceID, kit::BooleanReply reply) override;
    void download(Object choiceID, kit::ErrorReply reply) override;
    void pauseDownload(Object choiceID, kit::ErrorReply reply) override;
    void cancelDownload(Object choiceID, kit::ErrorReply reply) override;
    void resumeDownload(Object choiceID, kit::ErrorReply reply) override;
    void removeDownload(Object choiceID, kit::ErrorReply reply) override;
    void migrateSelectedChoice(Object choice, kit::ObjectReply reply) override;
    void migrate(Object from, Object to, kit::ErrorReply reply) override;
    void skipShuffledContent(Object id, kit::ErrorReply reply) override;
    void canSkipShuffledContent(Object id, kit::BooleanReply reply) override;
    void handleDebugRequest(Object debugRequest, kit::ObjectReply reply) override;
    void handleNotification(Object name, kit::ErrorReply reply) override;

    // The context-menu actions: the URL each identifier opens in the application.
    static std::optional<std::string_view> menuActionURL(std::string_view identifier);

private:
    explicit WallpaperXPCHandler(HandlerEnvironment environment);

    // The common shape: the served mark from the table, then `body` inline, on the lifecycle
    // queue or in a task. Queue and task bodies keep the handler (and what `body` captured,
    // the reply among it) alive until they have run.
    void enter(std::string_view selector, std::function<void(WallpaperXPCHandler&)> body);
    // Sets the served flag, then notes a healthy connection.
    void markServed();

    // Bodies run by `enter` (the queue and task requests).
    void acquireBody(Object id, Object request, kit::ObjectReply reply);
    void updateBody(Object request, kit::ErrorReply reply);
    void invalidateBody(Object id, kit::ErrorReply reply);
    void snapshotBody(Object id, kit::ObjectReply reply);
    void provideSettingsViewModelsBody(Object contentTypes, kit::ObjectReply reply);
    void removeChoiceRequestBody(Object request, kit::ErrorReply reply);
    void selectedChoicesDidChangeBody(Object choiceIDs, kit::ErrorReply reply);

    // The environment, with the shared objects in place of the unset ones.
    WallpaperState& state() const;
    WallpaperPrefs& prefs() const;
    PowerMonitor& power() const;
    ShuffleController& shuffle() const;
    SpiralRecovery& recovery() const;
    SerialQueue& lifecycleQueue() const;
    WorkerPool& workers() const;
    UrlOpener& opener() const;
    ExtensionLog& log() const;

    HandlerEnvironment environment_;
    mutable std::mutex agentProxyLock_;
    std::shared_ptr<kit::AgentProxy> agentProxy_;  // guarded by agentProxyLock_
    std::atomic<std::int32_t> connectionPID_{-1};
    std::atomic<bool> acquiredAsPreview_{false};
    std::atomic<bool> servedMethod_{false};
    std::string previousPresentationMode_ = "default";  // the lifecycle queue's
};

}  // namespace vividra::extension
