// The handler's fields, the table of requests and the common shape every request takes.
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"

#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Host/SpiralRecovery.hpp"
#include "SkyloomExtension/Host/UrlOpener.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/Power/PowerMonitor.hpp"
#include "SkyloomExtension/State/WallpaperPrefs.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"

namespace vividra::extension {

using Runs = WallpaperXPCHandler::Runs;

// The table `enter` reads for every request. Lookup is by exact string, so each selector here must
// match the text its operation passes to `enter`. For example, "snapshotWithId:reply:" marks the
// connection served and runs as a task, while "canSkipShuffledContentWithId:reply:" marks nothing
// and runs inline on the caller's queue.
const std::array<WallpaperXPCHandler::Request, 21> WallpaperXPCHandler::requests{{
    {"acquireWithId:request:reply:", true, Runs::queue},
    {"updateWithId:request:reply:", true, Runs::queue},
    {"invalidateWithId:reply:", true, Runs::queue},
    {"snapshotWithId:reply:", true, Runs::task},
    {"provideSettingsViewModelsWithContentTypes:reply:", true, Runs::task},
    {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", true, Runs::inlined},
    {"removeChoiceRequestWithChoiceRequest:reply:", true, Runs::queue},
    {"selectedChoicesDidChangeFor:reply:", true, Runs::queue},
    {"invokeContextMenuActionWithMenuItemID:groupItemID:reply:", false, Runs::inlined},
    {"isChoiceDownloadedWith:reply:", false, Runs::inlined},
    {"downloadWithChoiceID:reply:", false, Runs::inlined},
    {"pauseDownloadFor:reply:", false, Runs::inlined},
    {"cancelDownloadFor:reply:", false, Runs::inlined},
    {"resumeDownloadFor:reply:", false, Runs::inlined},
    {"removeDownloadFor:reply:", false, Runs::inlined},
    {"migrateSelectedChoiceFor:reply:", false, Runs::inlined},
    {"migrateFrom:to:reply:", false, Runs::inlined},
    {"skipShuffledContentWithId:reply:", true, Runs::inlined},
    {"canSkipShuffledContentWithId:reply:", false, Runs::inlined},
    {"handleDebugRequestFor:reply:", false, Runs::inlined},
    {"handleNotificationWithNamed:reply:", false, Runs::inlined},
}};

// A linear scan over the 21 entries; the first equal selector wins, and an unknown selector gives
// nullptr.
const WallpaperXPCHandler::Request* WallpaperXPCHandler::request(std::string_view selector) {
    for (const Request& entry : requests) {
        if (entry.selector == selector) return &entry;
    }
    return nullptr;
}

// Calls `new` itself because the constructor is private and `std::make_shared` cannot reach it.
// The handler has to be owned by a shared_ptr, since `enter` calls `shared_from_this` for queue
// and task bodies.
std::shared_ptr<WallpaperXPCHandler> WallpaperXPCHandler::make(HandlerEnvironment environment) {
    return std::shared_ptr<WallpaperXPCHandler>(new WallpaperXPCHandler(environment));
}

WallpaperXPCHandler::WallpaperXPCHandler(HandlerEnvironment environment) : environment_(environment) {}

WallpaperXPCHandler::~WallpaperXPCHandler() = default;

std::shared_ptr<kit::AgentProxy> WallpaperXPCHandler::agentProxy() const {
    // Returns a copy taken under the lock, so the caller keeps that proxy alive even if
    // `setAgentProxy` replaces it right after.
    std::lock_guard guard(agentProxyLock_);
    return agentProxy_;
}

void WallpaperXPCHandler::setAgentProxy(std::shared_ptr<kit::AgentProxy> proxy) {
    std::shared_ptr<kit::AgentProxy> previous;
    {
        std::lock_guard guard(agentProxyLock_);
        // The old proxy is moved out rather than dropped here. If this was its last reference, its
        // destruction then runs only after the guard releases the lock, which keeps the rule that
        // the lock is never held while calling out.
        previous = std::exchange(agentProxy_, std::move(proxy));
    }
    // `previous` goes here, outside the lock.
}

void WallpaperXPCHandler::markServed() {
    // The flag is stored before the recovery note, so code running inside `noteHealthyConnection`
    // already sees `didServeMethod()` as true. Each served request notes health again, but the
    // flag only ever goes from false to true.
    servedMethod_.store(true);
    recovery().noteHealthyConnection();
}

void WallpaperXPCHandler::enter(std::string_view selector, std::function<void(WallpaperXPCHandler&)> body) {
    const Request* entry = request(selector);
    // The served mark is taken on the caller's thread, before any dispatch. A queued or task
    // request therefore counts as served in arrival order, even while its body is still waiting.
    if (entry->served) markServed();
    switch (entry->runs) {
        // Inline bodies run on the current thread and must send their reply before this returns.
        case Runs::inlined: body(*this); return;
        case Runs::queue:
            // The closure holds a strong reference to the handler, so the handler outlives the
            // connection's release until the body has run on the lifecycle queue. The moved `body`
            // carries the reply with it.
            lifecycleQueue().async([self = shared_from_this(), body = std::move(body)] { body(*self); });
            return;
        case Runs::task:
            // Same ownership as the queue case, but the body is handed to the worker pool instead
            // of the shared lifecycle queue.
            workers().run([self = shared_from_this(), body = std::move(body)] { body(*self); });
            return;
    }
}

// --- The requests whose bodies live elsewhere ------------------------------------------

void WallpaperXPCHandler::acquire(Object id, Object request, kit::ObjectReply reply) {
    // Each operation only packs its arguments and reply into a closure. The selector string picks
    // where the body runs, so a mistyped selector changes nothing here but breaks the lookup.
    enter("acquireWithId:request:reply:", [id = std::move(id), request = std::move(request), reply](auto& self) {
        self.acquireBody(id, request, reply);
    });
}

void WallpaperXPCHandler::update(Object /*id*/, Object request, kit::ErrorReply reply) {
    // The id argument is dropped; `updateBody` works from the request alone.
    enter("updateWithId:request:reply:",
          [request = std::move(request), reply](auto& self) { self.updateBody(request, reply); });
}

void WallpaperXPCHandler::invalidate(Object id, kit::ErrorReply reply) {
    enter("invalidateWithId:reply:", [id = std::move(id), reply](auto& self) { self.invalidateBody(id, reply); });
}

void WallpaperXPCHandler::snapshot(Object id, kit::ObjectReply reply) {
    enter("snapshotWithId:reply:", [id = std::move(id), reply](auto& self) { self.snapshotBody(id, reply); });
}

void WallpaperXPCHandler::provideSettingsViewModels(Object contentTypes, kit::ObjectReply reply) {
    enter("provideSettingsViewModelsWithContentTypes:reply:", [contentTypes = std::move(contentTypes), reply](auto& self) {
        self.provideSettingsViewModelsBody(contentTypes, reply);
    });
}

void WallpaperXPCHandler::removeChoiceRequest(Object choiceRequest, kit::ErrorReply reply) {
    enter("removeChoiceRequestWithChoiceRequest:reply:", [choiceRequest = std::move(choiceRequest), reply](auto& self) {
        self.removeChoiceRequestBody(choiceRequest, reply);
    });
}

void WallpaperXPCHandler::selectedChoicesDidChange(Object choiceIDs, kit::ErrorReply reply) {
    enter("selectedChoicesDidChangeFor:reply:", [choiceIDs = std::move(choiceIDs), reply](auto& self) {
        self.selectedChoicesDidChangeBody(choiceIDs, reply);
    });
}

// --- The environment ------------------------------------------------------------------

WallpaperState& WallpaperXPCHandler::state() const {
    // Each accessor resolves at every call: the injected object if set, else the process-wide one.
    // A handler built without shared objects therefore touches them only when a request needs
    // them.
    return environment_.state ? *environment_.state : WallpaperState::shared();
}
WallpaperPrefs& WallpaperXPCHandler::prefs() const {
    return environment_.prefs ? *environment_.prefs : WallpaperPrefs::shared();
}
PowerMonitor& WallpaperXPCHandler::power() const {
    return environment_.power ? *environment_.power : PowerMonitor::shared();
}
ShuffleController& WallpaperXPCHandler::shuffle() const {
    return environment_.shuffle ? *environment_.shuffle : ShuffleController::shared();
}
SpiralRecovery& WallpaperXPCHandler::recovery() const {
    return environment_.recovery ? *environment_.recovery : SpiralRecovery::shared();
}
SerialQueue& WallpaperXPCHandler::lifecycleQueue() const {
    // The default is `Lifecycle::queue()`. Queue-kind requests of every connection go through it
    // one at a time, unless a test injects its own queue.
    return environment_.lifecycleQueue ? *environment_.lifecycleQueue : Lifecycle::queue();
}
WorkerPool& WallpaperXPCHandler::workers() const {
    return environment_.workers ? *environment_.workers : WorkerPool::shared();
}
UrlOpener& WallpaperXPCHandler::opener() const {
    // With no opener injected, menu actions open URLs through the system's opener.
    return environment_.opener ? *environment_.opener : systemUrlOpener();
}
ExtensionLog& WallpaperXPCHandler::log() const {
    return environment_.log ? *environment_.log : ExtensionLog::shared();
}

}  // namespace vividra::extension
