#pragma once
// The two protocols between the wallpaper agent and an extension, declared once: the
// extension's `WallpaperExtensionXPCProtocol` (21 operations the agent calls) and the
// agent's `WallpaperExtensionProxyXPCProtocol`, the fifteen framework class names and
// the seven platform class names of the allowed set, typed replies, the dispatch of an
// incoming call to a C++ object and the proxy through which an extension calls its agent.
//
// On the wire a call's arguments are the operation's object arguments in order (an
// absent one is `Value::none()`); a reply's arguments are the reply block's: an object
// as an optional, a Boolean as a Boolean, an error as an optional error.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "WallpaperExtensionKit/Transport/Connection.hpp"

namespace vividra::kit {

inline constexpr std::string_view extensionProtocolName = "WallpaperExtensionXPCProtocol";
inline constexpr std::string_view agentProtocolName = "WallpaperExtensionProxyXPCProtocol";

// The framework's classes that may travel in requests and replies, in the order the
// allowed set adds them.
inline constexpr std::array<std::string_view, 15> frameworkClassNames{
    "WallpaperIDXPC",
    "WallpaperCreationRequestXPC",
    "WallpaperUpdateRequestXPC",
    "WallpaperRemoteContextXPC",
    "WallpaperSnapshotXPC",
    "WallpaperContentTypeSetXPC",
    "WallpaperChoiceIDXPC",
    "WallpaperChoiceIDsXPC",
    "WallpaperExtensionChoiceRequestXPC",
    "WallpaperChoiceRequestAdditionResultXPC",
    "WallpaperDebugRequestXPC",
    "WallpaperDebugResponseXPC",
    "WallpaperMigrationVersionXPC",
    "WallpaperSettingsViewModelsXPC",
    "AuditTokenXPC",
};

// The platform's classes of the allowed set. Their values are kinds of the value tree
// (texts, numbers, bytes, lists, dictionaries, URLs, errors), so they appear in a set
// of class names only as these names.
inline constexpr std::array<std::string_view, 7> platformClassNames{
    "NSString", "NSNumber", "NSData", "NSArray", "NSDictionary", "NSURL", "NSError",
};

// What a reply block takes.
enum class ReplyShape : std::uint8_t {
    none,          // a one-way operation
    error,         // (error)
    object,        // (object)
    objectError,   // (object, error)
    booleanError,  // (Boolean, error)
};

struct Operation {
    std::string_view selector;
    std::size_t argumentCount;
    ReplyShape reply;
};

inline constexpr std::array<Operation, 21> extensionOperations{{
    {"acquireWithId:request:reply:", 2, ReplyShape::objectError},
    {"updateWithId:request:reply:", 2, ReplyShape::error},
    {"invalidateWithId:reply:", 1, ReplyShape::error},
    {"snapshotWithId:reply:", 1, ReplyShape::objectError},
    {"provideSettingsViewModelsWithContentTypes:reply:", 1, ReplyShape::objectError},
    {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", 2, ReplyShape::objectError},
    {"removeChoiceRequestWithChoiceRequest:reply:", 1, ReplyShape::error},
    {"selectedChoicesDidChangeFor:reply:", 1, ReplyShape::error},
    {"invokeContextMenuActionWithMenuItemID:groupItemID:reply:", 2, ReplyShape::error},
    {"isChoiceDownloadedWith:reply:", 1, ReplyShape::booleanError},
    {"downloadWithChoiceID:reply:", 1, ReplyShape::error},
    {"pauseDownloadFor:reply:", 1, ReplyShape::error},
    {"cancelDownloadFor:reply:", 1, ReplyShape::error},
    {"resumeDownloadFor:reply:", 1, ReplyShape::error},
    {"removeDownloadFor:reply:", 1, ReplyShape::error},
    {"migrateSelectedChoiceFor:reply:", 1, ReplyShape::objectError},
    {"migrateFrom:to:reply:", 2, ReplyShape::error},
    {"skipShuffledContentWithId:reply:", 1, ReplyShape::error},
    {"canSkipShuffledContentWithId:reply:", 1, ReplyShape::booleanError},
    {"handleDebugRequestFor:reply:", 1, ReplyShape::objectError},
    {"handleNotificationWithNamed:reply:", 1, ReplyShape::error},
}};

inline constexpr std::array<Operation, 4> agentOperations{{
    {"pingWithId:", 1, ReplyShape::none},
    {"updateSettingsViewModels:reply:", 1, ReplyShape::error},
    {"requestReadOnlyAccessTo:reply:", 1, ReplyShape::object},
    {"invalidateSnapshotsWithReply:", 0, ReplyShape::error},
}};

// The operation of `selector` in `operations`, or nullptr.
template <std::size_t N>
const Operation* findOperation(const std::array<Operation, N>& operations, std::string_view selector) {
    for (const Operation& operation : operations) {
        if (operation.selector == selector) return &operation;
    }
    return nullptr;
}

// The allowed set of a connection: the framework classes that `isKnown` reports, then
// the platform classes.
std::set<std::string> allowedClassSet(const std::function<bool(std::string_view)>& isKnown);

// An argument as the operations take it: absent for `Value::none()`, else the value.
std::optional<Value> argument(const List& arguments, std::size_t index);

// --- Typed replies: each wraps the call's `Reply`, so each answers exactly once. ---

class ErrorReply {
public:
    explicit ErrorReply(Reply reply) : reply_(std::move(reply)) {}
    void operator()(std::optional<Error> error = std::nullopt) const;
    const Reply& raw() const { return reply_; }

private:
    Reply reply_;
};

class ObjectReply {
public:
    explicit ObjectReply(Reply reply) : reply_(std::move(reply)) {}
    void operator()(std::optional<Value> object, std::optional<Error> error = std::nullopt) const;
    const Reply& raw() const { return reply_; }

private:
    Reply reply_;
};

class BooleanReply {
public:
    explicit BooleanReply(Reply reply) : reply_(std::move(reply)) {}
    void operator()(bool value, std::optional<Error> error = std::nullopt) const;
    const Reply& raw() const { return reply_; }

private:
    Reply reply_;
};

// The reply arguments of a shape: (object, error), (Boolean, error), (error), (object).
List replyArguments(ReplyShape shape, std::optional<Value> object, std::optional<bool> boolean,
                    std::optional<Error> error);

// The 21 operations the agent calls on an extension. Every argument is an object that
// may be absent; every operation answers through its reply exactly once (a reply left
// unanswered reaches the agent as a "reply dropped" failure).
class WallpaperExtensionXPCProtocol {
public:
    using Object = std::optional<Value>;
    virtual ~WallpaperExtensionXPCProtocol() = default;

    virtual void acquire(Object id, Object request, ObjectReply reply) = 0;
    virtual void update(Object id, Object request, ErrorReply reply) = 0;
    virtual void invalidate(Object id, ErrorReply reply) = 0;
    virtual void snapshot(Object id, ObjectReply reply) = 0;
    virtual void provideSettingsViewModels(Object contentTypes, ObjectReply reply) = 0;
    virtual void addChoiceRequest(Object choiceRequest, Object process, ObjectReply reply) = 0;
    virtual void removeChoiceRequest(Object choiceRequest, ErrorReply reply) = 0;
    virtual void selectedChoicesDidChange(Object choiceIDs, ErrorReply reply) = 0;
    virtual void invokeContextMenuAction(Object menuItemID, Object groupItemID, ErrorReply reply) = 0;
    virtual void isChoiceDownloaded(Object choiceID, BooleanReply reply) = 0;
    // The platform's operation also returns an object directly; no caller reads it, so
    // the stand-in has only the reply.
    virtual void download(Object choiceID, ErrorReply reply) = 0;
    virtual void pauseDownload(Object choiceID, ErrorReply reply) = 0;
    virtual void cancelDownload(Object choiceID, ErrorReply reply) = 0;
    virtual void resumeDownload(Object choiceID, ErrorReply reply) = 0;
    virtual void removeDownload(Object choiceID, ErrorReply reply) = 0;
    virtual void migrateSelectedChoice(Object choice, ObjectReply reply) = 0;
    virtual void migrate(Object from, Object to, ErrorReply reply) = 0;
    virtual void skipShuffledContent(Object id, ErrorReply reply) = 0;
    virtual void canSkipShuffledContent(Object id, BooleanReply reply) = 0;
    virtual void handleDebugRequest(Object debugRequest, ObjectReply reply) = 0;
    virtual void handleNotification(Object name, ErrorReply reply) = 0;
};

// Calls the operation of `call` on `object`; refuses a call whose selector is not one
// of the 21 or whose argument count is not the operation's.
void dispatch(WallpaperExtensionXPCProtocol& object, IncomingCall call, Reply reply);

// An exported object for `Connection::setExportedObject` that dispatches to `object`
// (held weakly: a call that arrives after it went away is refused).
Connection::ExportedObject exportedObject(std::weak_ptr<WallpaperExtensionXPCProtocol> object);

// The agent's operations, as the extension calls them through its connection. Reply
// handlers run on the connection's queue; a transport failure reaches them as an error
// of the domain "WallpaperExtensionKit" whose description is the transport error's text.
class AgentProxy {
public:
    // The proxy of the connection's peer when its hello says it serves the agent's
    // protocol; nullptr otherwise.
    static std::shared_ptr<AgentProxy> of(const std::shared_ptr<Connection>& connection);

    void ping(std::optional<Value> id);
    void updateSettingsViewModels(std::optional<Value> viewModels, std::function<void(std::optional<Error>)> reply);
    void requestReadOnlyAccess(std::optional<Value> object, std::function<void(std::optional<Value>)> reply);
    void invalidateSnapshots(std::function<void(std::optional<Error>)> reply);

private:
    explicit AgentProxy(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::weak_ptr<Connection> connection_;
};

// The error a transport failure becomes in a typed reply.
Error errorOf(const TransportError& failure);

}  // namespace vividra::kit
