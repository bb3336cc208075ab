// A small extension on the kit's runtime for the fake agent's tests. Per connection:
// acquire answers with a remote context (box 7) made through the class registry; update
// forgets to answer; invalidate answers twice; selected-choices-changed asks the agent
// to invalidate its snapshots and replies with the agent's error; the debug request
// answers with what the extension sees of its peer and of its framework; every other
// operation answers empty.

#include <fmt/format.h>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"
#include "WallpaperExtensionKit/Runtime/ExtensionRuntime.hpp"

namespace {

using namespace vividra;
using namespace vividra::kit;

class Handler final : public WallpaperExtensionXPCProtocol {
public:
    Handler(std::optional<PeerCredentials> peer, std::shared_ptr<AgentProxy> agent)
        : peer_(std::move(peer)), agent_(std::move(agent)) {}

    void acquire(Object, Object, ObjectReply reply) override {
        const ClassInfo* cls = ClassRegistry::forRunningExecutable().lookUpClass("WallpaperRemoteContextXPC");
        std::optional<RawInstance> instance = cls ? RawInstance::create(*cls) : std::nullopt;
        if (!instance || !instance->writeUnsigned32(cls->instanceVariableOffset("box").value_or(8), 7)) {
            reply(std::nullopt, Error{"SkyloomExtension", 3, std::nullopt});
            return;
        }
        reply(instance->toValue());
    }
    void update(Object, Object, ErrorReply) override {}  // forgets
    void invalidate(Object, ErrorReply reply) override {
        reply();
        reply(Error{"SkyloomExtension", 99, "second answer"});
    }
    void selectedChoicesDidChange(Object, ErrorReply reply) override {
        if (!agent_) return reply(Error{"SkyloomExtension", 98, "no agent proxy"});
        agent_->invalidateSnapshots([reply](std::optional<Error> error) { reply(std::move(error)); });
    }
    void handleDebugRequest(Object, ObjectReply reply) override {
        std::string missing;
        for (const std::string_view name : frameworkClassNames) {
            if (ClassRegistry::forRunningExecutable().lookUpClass(name) == nullptr) {
                missing += (missing.empty() ? "" : ",") + std::string(name);
            }
        }
        const std::string description =
            peer_ ? fmt::format("peer pid={} executable={} missing={}", peer_->pid, peer_->executable.string(), missing)
                  : "no peer";
        reply(Value::object(kit::Object{ObjectStyle::classInstance, "WallpaperDebugResponseXPC", description, {}}));
    }
    void snapshot(Object, ObjectReply reply) override { reply(std::nullopt); }
    void provideSettingsViewModels(Object, ObjectReply reply) override { reply(std::nullopt); }
    void addChoiceRequest(Object, Object, ObjectReply reply) override { reply(std::nullopt); }
    void removeChoiceRequest(Object, ErrorReply reply) override { reply(); }
    void invokeContextMenuAction(Object, Object, ErrorReply reply) override { reply(); }
    void isChoiceDownloaded(Object, BooleanReply reply) override { reply(true); }
    void download(Object, ErrorReply reply) override { reply(); }
    void pauseDownload(Object, ErrorReply reply) override { reply(); }
    void cancelDownload(Object, ErrorReply reply) override { reply(); }
    void resumeDownload(Object, ErrorReply reply) override { reply(); }
    void removeDownload(Object, ErrorReply reply) override { reply(); }
    void migrateSelectedChoice(Object, ObjectReply reply) override { reply(std::nullopt); }
    void migrate(Object, Object, ErrorReply reply) override { reply(); }
    void skipShuffledContent(Object, ErrorReply reply) override { reply(); }
    void canSkipShuffledContent(Object, BooleanReply reply) override { reply(false); }
    void handleNotification(Object, ErrorReply reply) override { reply(); }

private:
    std::optional<PeerCredentials> peer_;
    std::shared_ptr<AgentProxy> agent_;
};

class TestExtension final : public ExtensionPrincipal {
public:
    bool accept(const std::shared_ptr<Connection>& connection) override {
        auto handler = std::make_shared<Handler>(connection->peerCredentials(), AgentProxy::of(connection));
        const auto allowed = allowedClassSet(
            [](std::string_view name) { return ClassRegistry::forRunningExecutable().lookUpClass(name) != nullptr; });
        // The connection keeps the handler alive through its exported object.
        connection->setExportedObject(
            [handler](IncomingCall call, Reply reply) { dispatch(*handler, std::move(call), std::move(reply)); },
            allowed);
        connection->resume();
        return true;
    }
};

}  // namespace

int main() {
    return ExtensionRuntime::main([] { return std::make_unique<TestExtension>(); });
}
