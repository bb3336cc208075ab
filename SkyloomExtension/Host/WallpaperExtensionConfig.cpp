// The set-up of an agent connection: caller check, allowed classes, handler, end handling.
#include "SkyloomExtension/Host/WallpaperExtensionConfig.hpp"

#include <fmt/format.h>

#include "SkyloomExtension/Host/SettingsPush.hpp"
#include "SkyloomExtension/Host/SpiralRecovery.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperExtensionKit/Protocol/Interface.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"

namespace vividra::extension {

// Each slot names a selector, an argument index, and whether that argument belongs to the reply,
// so one selector can take several slots (acquire has arguments 0 and 1 plus reply argument 0).
// The array holds exactly 32 entries: one initializer too many fails to compile, and one too few
// leaves an empty slot.
const std::array<InterfaceSlot, 32> WallpaperExtensionConfig::slots{{
    {"acquireWithId:request:reply:", 0, false},
    {"acquireWithId:request:reply:", 1, false},
    {"acquireWithId:request:reply:", 0, true},
    {"updateWithId:request:reply:", 0, false},
    {"updateWithId:request:reply:", 1, false},
    {"invalidateWithId:reply:", 0, false},
    {"snapshotWithId:reply:", 0, false},
    {"snapshotWithId:reply:", 0, true},
    {"provideSettingsViewModelsWithContentTypes:reply:", 0, false},
    {"provideSettingsViewModelsWithContentTypes:reply:", 0, true},
    {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", 0, false},
    {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", 1, false},
    {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", 0, true},
    {"removeChoiceRequestWithChoiceRequest:reply:", 0, false},
    {"selectedChoicesDidChangeFor:reply:", 0, false},
    {"invokeContextMenuActionWithMenuItemID:groupItemID:reply:", 0, false},
    {"invokeContextMenuActionWithMenuItemID:groupItemID:reply:", 1, false},
    {"isChoiceDownloadedWith:reply:", 0, false},
    {"downloadWithChoiceID:reply:", 0, false},
    {"pauseDownloadFor:reply:", 0, false},
    {"cancelDownloadFor:reply:", 0, false},
    {"resumeDownloadFor:reply:", 0, false},
    {"removeDownloadFor:reply:", 0, false},
    {"migrateSelectedChoiceFor:reply:", 0, false},
    {"migrateSelectedChoiceFor:reply:", 0, true},
    {"migrateFrom:to:reply:", 0, false},
    {"migrateFrom:to:reply:", 1, false},
    {"skipShuffledContentWithId:reply:", 0, false},
    {"canSkipShuffledContentWithId:reply:", 0, false},
    {"handleDebugRequestFor:reply:", 0, false},
    {"handleDebugRequestFor:reply:", 0, true},
    {"handleNotificationWithNamed:reply:", 0, false},
}};

WallpaperExtensionConfig::WallpaperExtensionConfig(ConnectionEnvironment environment)
    : environment_(std::move(environment)) {}

// The predicate answers, for each name `allowedClassSet` asks about, whether the registry can look
// the class up. A name it cannot find is appended to `missing` and answered false.
std::set<std::string> WallpaperExtensionConfig::allowedSet(kit::ClassRegistry& registry,
                                                           std::vector<std::string>& missing) {
    return kit::allowedClassSet([&](std::string_view name) {
        if (registry.lookUpClass(name) != nullptr) return true;
        missing.emplace_back(name);
        return false;
    });
}

// The same allowed set is applied to every listed slot, in the order of `slots`.
kit::Interface WallpaperExtensionConfig::exportedInterface(const std::set<std::string>& allowed) {
    kit::Interface interface = kit::Interface::withProtocol(kit::extensionProtocolName);
    for (const InterfaceSlot& slot : slots) {
        interface.setClasses(allowed, slot.selector, slot.argumentIndex, slot.ofReply);
    }
    return interface;
}

// The environment's requirement takes precedence over the recorded one. A rejected caller is
// logged here, so `accept` only returns false.
bool WallpaperExtensionConfig::admitsCaller(const kit::Connection& connection) const {
    ExtensionLog& log = environment_.log ? *environment_.log : ExtensionLog::shared();
    const callerValidation::CallerRequirement requirement =
        environment_.requirement ? *environment_.requirement : callerValidation::recordedRequirement();
    if (callerValidation::isAcceptable(connection, requirement, log)) return true;
    log.write("XPC rejected: untrusted caller");
    return false;
}

// The caller check runs before anything is set on the connection, so a rejected connection is
// returned false with no interface, handler or invalidation handler installed.
bool WallpaperExtensionConfig::accept(const std::shared_ptr<kit::Connection>& connection) const {
    ExtensionLog& log = environment_.log ? *environment_.log : ExtensionLog::shared();
    const std::optional<kit::PeerCredentials>& peer = connection->peerCredentials();
    // Without peer credentials the PID is -1, which is what the handler, traces and recovery then
    // see.
    const std::int32_t pid = peer ? static_cast<std::int32_t>(peer->pid) : -1;
    log.trace([pid] { return fmt::format("XPC from PID={}", pid); });
    if (!admitsCaller(*connection)) return false;

    // The classes that may arrive in every request and leave in every reply.
    kit::ClassRegistry& registry = environment_.registry ? *environment_.registry : kit::ClassRegistry::forRunningExecutable();
    std::vector<std::string> missing;
    const std::set<std::string> allowed = allowedSet(registry, missing);
    // Missing classes are only logged; the connection goes on with the smaller allowed set.
    if (!missing.empty()) log.write(fmt::format("  MISSING types: {}", fmt::join(missing, ", ")));
    connection->setExportedInterface(exportedInterface(allowed));
    connection->setRemoteInterface(kit::Interface::withProtocol(kit::agentProtocolName));

    SettingsPush& push = environment_.push ? *environment_.push : SettingsPush::shared();
    SpiralRecovery& recovery = environment_.recovery ? *environment_.recovery : SpiralRecovery::shared();
    WallpaperState& state = environment_.state ? *environment_.state : WallpaperState::shared();
    // The handler environment is copied, and only its null members are filled with this
    // connection's recovery, state and log, so members given explicitly are kept.
    HandlerEnvironment handlerEnvironment = environment_.handler;
    if (handlerEnvironment.recovery == nullptr) handlerEnvironment.recovery = &recovery;
    if (handlerEnvironment.state == nullptr) handlerEnvironment.state = &state;
    if (handlerEnvironment.log == nullptr) handlerEnvironment.log = &log;

    // The connection holds its handler until it ends; everything else refers to it weakly.
    const std::shared_ptr<WallpaperXPCHandler> handler = WallpaperXPCHandler::make(handlerEnvironment);
    // The PID is set before `resume`, so every dispatched call and the invalidation handler read
    // the peer's PID rather than the default.
    handler->setConnectionPID(pid);
    connection->setExportedObject(
        [handler](kit::IncomingCall call, kit::Reply reply) { kit::dispatch(*handler, std::move(call), std::move(reply)); },
        allowed);

    // The stand-in transport has no interruption: a peer that goes away ends the connection,
    // which the invalidation handler below reports.
    connection->setInvalidationHandler([weak = std::weak_ptr<WallpaperXPCHandler>(handler), &push, &recovery, &state,
                                        &log] {
        // The handler is reached through a weak pointer so this closure does not keep it alive.
        // Push, recovery, state and log are captured by reference and must outlive the connection.
        const std::shared_ptr<WallpaperXPCHandler> ended = weak.lock();
        if (!ended) {
            log.write("XPC invalidated (handler gone)");
            return;
        }
        // Clearing the proxy makes later snapshot invalidations from this handler skip the agent,
        // and unregistering stops settings pushes to it.
        ended->setAgentProxy(nullptr);
        push.unregisterHandler(ended.get());
        const std::int32_t peerPID = ended->connectionPID();
        // A connection that ended without serving any method is reported to recovery as empty with
        // its peer's PID; any other counts as healthy.
        if (!ended->didServeMethod()) {
            recovery.noteEmptyConnection(peerPID);
            log.write(fmt::format("XPC invalidated (pid: {}) — EMPTY (no method served)", peerPID));
        } else {
            recovery.noteHealthyConnection();
        }
        // The surfaces stay for the next connection to re-acquire.
        log.trace([&] {
            return fmt::format("XPC invalidated (pid: {}) — kept {} context(s) for reuse", peerPID,
                               state.activeContextCount());
        });
    });

    // The proxy and push registration are set up before `resume`, which comes last so that calls
    // only arrive once everything is in place.
    handler->setAgentProxy(kit::AgentProxy::of(connection));
    push.registerHandler(handler);
    connection->resume();
    log.trace([] { return std::string("XPC accepted with full protocol"); });
    return true;
}

}  // namespace vividra::extension
