#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

#include <fmt/format.h>

namespace vividra::kit {

std::set<std::string> allowedClassSet(const std::function<bool(std::string_view)>& isKnown) {
    std::set<std::string> allowed;
    for (const std::string_view name : frameworkClassNames) {
        if (isKnown(name)) allowed.emplace(name);
    }
    for (const std::string_view name : platformClassNames) allowed.emplace(name);
    return allowed;
}

std::optional<Value> argument(const List& arguments, std::size_t index) {
    if (index >= arguments.size() || arguments[index].isNone()) return std::nullopt;
    return arguments[index];
}

List replyArguments(ReplyShape shape, std::optional<Value> object, std::optional<bool> boolean,
                    std::optional<Error> error) {
    const auto errorValue = [&] { return error ? Value::some(Value::error(std::move(*error))) : Value::none(); };
    switch (shape) {
        case ReplyShape::none: return {};
        case ReplyShape::error: return {errorValue()};
        case ReplyShape::object: return {Value::optional(std::move(object))};
        case ReplyShape::objectError: return {Value::optional(std::move(object)), errorValue()};
        case ReplyShape::booleanError: return {Value::boolean(boolean.value_or(false)), errorValue()};
    }
    return {};
}

void ErrorReply::operator()(std::optional<Error> error) const {
    reply_.send(replyArguments(ReplyShape::error, std::nullopt, std::nullopt, std::move(error)));
}

void ObjectReply::operator()(std::optional<Value> object, std::optional<Error> error) const {
    reply_.send(replyArguments(ReplyShape::objectError, std::move(object), std::nullopt, std::move(error)));
}

void BooleanReply::operator()(bool value, std::optional<Error> error) const {
    reply_.send(replyArguments(ReplyShape::booleanError, std::nullopt, value, std::move(error)));
}

void dispatch(WallpaperExtensionXPCProtocol& object, IncomingCall call, Reply reply) {
    const Operation* operation = findOperation(extensionOperations, call.selector);
    if (operation == nullptr) {
        reply.refuse("unknown operation " + call.selector);
        return;
    }
    if (call.arguments.size() != operation->argumentCount || call.oneWay) {
        reply.refuse(fmt::format("{} takes {} arguments and a reply", call.selector, operation->argumentCount));
        return;
    }
    const List& a = call.arguments;
    const auto at = [&](std::size_t index) { return argument(a, index); };
    const std::string_view selector = operation->selector;
    // One line per operation, in the order of the protocol's table.
    if (selector == "acquireWithId:request:reply:") return object.acquire(at(0), at(1), ObjectReply(reply));
    if (selector == "updateWithId:request:reply:") return object.update(at(0), at(1), ErrorReply(reply));
    if (selector == "invalidateWithId:reply:") return object.invalidate(at(0), ErrorReply(reply));
    if (selector == "snapshotWithId:reply:") return object.snapshot(at(0), ObjectReply(reply));
    if (selector == "provideSettingsViewModelsWithContentTypes:reply:") {
        return object.provideSettingsViewModels(at(0), ObjectReply(reply));
    }
    if (selector == "addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:") {
        return object.addChoiceRequest(at(0), at(1), ObjectReply(reply));
    }
    if (selector == "removeChoiceRequestWithChoiceRequest:reply:") {
        return object.removeChoiceRequest(at(0), ErrorReply(reply));
    }
    if (selector == "selectedChoicesDidChangeFor:reply:") return object.selectedChoicesDidChange(at(0), ErrorReply(reply));
    if (selector == "invokeContextMenuActionWithMenuItemID:groupItemID:reply:") {
        return object.invokeContextMenuAction(at(0), at(1), ErrorReply(reply));
    }
    if (selector == "isChoiceDownloadedWith:reply:") return object.isChoiceDownloaded(at(0), BooleanReply(reply));
    if (selector == "downloadWithChoiceID:reply:") return object.download(at(0), ErrorReply(reply));
    if (selector == "pauseDownloadFor:reply:") return object.pauseDownload(at(0), ErrorReply(reply));
    if (selector == "cancelDownloadFor:reply:") return object.cancelDownload(at(0), ErrorReply(reply));
    if (selector == "resumeDownloadFor:reply:") return object.resumeDownload(at(0), ErrorReply(reply));
    if (selector == "removeDownloadFor:reply:") return object.removeDownload(at(0), ErrorReply(reply));
    if (selector == "migrateSelectedChoiceFor:reply:") return object.migrateSelectedChoice(at(0), ObjectReply(reply));
    if (selector == "migrateFrom:to:reply:") return object.migrate(at(0), at(1), ErrorReply(reply));
    if (selector == "skipShuffledContentWithId:reply:") return object.skipShuffledContent(at(0), ErrorReply(reply));
    if (selector == "canSkipShuffledContentWithId:reply:") {
        return object.canSkipShuffledContent(at(0), BooleanReply(reply));
    }
    if (selector == "handleDebugRequestFor:reply:") return object.handleDebugRequest(at(0), ObjectReply(reply));
    if (selector == "handleNotificationWithNamed:reply:") return object.handleNotification(at(0), ErrorReply(reply));
    reply.refuse("unknown operation " + call.selector);
}

Connection::ExportedObject exportedObject(std::weak_ptr<WallpaperExtensionXPCProtocol> object) {
    return [object = std::move(object)](IncomingCall call, Reply reply) {
        const auto target = object.lock();
        if (!target) {
            reply.refuse("the exported object has gone");
            return;
        }
        dispatch(*target, std::move(call), std::move(reply));
    };
}

Error errorOf(const TransportError& failure) {
    return Error{"WallpaperExtensionKit", static_cast<std::int64_t>(failure.reason()) + 1, failure.what()};
}

namespace {

// The error of a reply shaped (error): none, an error, or a malformed reply.
std::optional<Error> errorReply(const CallResult& result) {
    if (!result.ok()) return errorOf(result.error());
    const List& arguments = result.arguments();
    if (arguments.size() != 1) {
        return errorOf(TransportError(TransportError::Reason::malformed, "a reply of another shape"));
    }
    if (arguments[0].isNone()) return std::nullopt;
    const Optional* wrapped = arguments[0].asOptional();
    if (wrapped != nullptr && wrapped->wrapped && (*wrapped->wrapped)->asError() != nullptr) {
        return *(*wrapped->wrapped)->asError();
    }
    return errorOf(TransportError(TransportError::Reason::malformed, "a reply of another shape"));
}

}  // namespace

std::shared_ptr<AgentProxy> AgentProxy::of(const std::shared_ptr<Connection>& connection) {
    if (!connection || !connection->remoteServes(std::string(agentProtocolName))) return nullptr;
    return std::shared_ptr<AgentProxy>(new AgentProxy(connection));
}

void AgentProxy::ping(std::optional<Value> id) {
    const auto connection = connection_.lock();
    if (!connection) return;
    try {
        connection->callOneWay("pingWithId:", {Value::optional(std::move(id))});
    } catch (const TransportError&) {
        // A one-way call to an agent that has gone is lost, as the platform's would be.
    }
}

void AgentProxy::updateSettingsViewModels(std::optional<Value> viewModels,
                                          std::function<void(std::optional<Error>)> reply) {
    const auto connection = connection_.lock();
    if (!connection) {
        reply(errorOf(TransportError(TransportError::Reason::connectionEnded, "the connection has gone")));
        return;
    }
    connection->call("updateSettingsViewModels:reply:", {Value::optional(std::move(viewModels))},
                     [reply = std::move(reply)](CallResult result) { reply(errorReply(result)); });
}

void AgentProxy::requestReadOnlyAccess(std::optional<Value> object, std::function<void(std::optional<Value>)> reply) {
    const auto connection = connection_.lock();
    if (!connection) {
        reply(std::nullopt);
        return;
    }
    connection->call("requestReadOnlyAccessTo:reply:", {Value::optional(std::move(object))},
                     [reply = std::move(reply)](CallResult result) {
                         if (!result.ok() || result.arguments().size() != 1) return reply(std::nullopt);
                         reply(argument(result.arguments(), 0).and_then([](const Value& value) -> std::optional<Value> {
                             const Optional* wrapped = value.asOptional();
                             if (wrapped == nullptr || !wrapped->wrapped) return std::nullopt;
                             return **wrapped->wrapped;
                         }));
                     });
}

void AgentProxy::invalidateSnapshots(std::function<void(std::optional<Error>)> reply) {
    const auto connection = connection_.lock();
    if (!connection) {
        reply(errorOf(TransportError(TransportError::Reason::connectionEnded, "the connection has gone")));
        return;
    }
    connection->call("invalidateSnapshotsWithReply:", {},
                     [reply = std::move(reply)](CallResult result) { reply(errorReply(result)); });
}

}  // namespace vividra::kit
