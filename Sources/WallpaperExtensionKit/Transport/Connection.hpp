#pragma once
// One connection between the wallpaper agent and an extension over a Unix stream socket:
// a hello each way, then calls, one-way calls and replies as framed values.
//
// - A hello, sent by each side as it opens, names the protocols that side serves;
//   `remoteServes` answers from the peer's hello.
// - Incoming calls and one-way calls run on the connection's own serial queue, one at a
//   time and in arrival order, once `resume()` started it. Replies to this side's calls
//   run their handlers on the same queue; `callAndWait` is released by the receiving
//   thread itself, so it may wait from the queue too.
// - A call is answered through its `Reply`, from any thread, exactly once: the first
//   answer goes out, a later one is dropped with a log line, and a reply whose last copy
//   goes away unanswered sends the caller a "reply dropped" failure and logs a line.
// - A call carrying an object whose class is outside the exported object's allowed set
//   (with an exported interface: outside its argument slot's classes) is refused before
//   any handler sees it; so is any call while no object is exported.
// - Sending never waits for the peer: frames queue for a writing thread of the connection,
//   so a peer that stops reading holds up nothing but itself, and one that leaves more
//   than `maximumQueuedBytes` or `maximumQueuedFrames` unread is closed.
// - Every outgoing call ends with its reply or with a TransportError: when the
//   connection ends (peer gone, hostile frame, local `invalidate()`) every call still
//   waiting fails at once, then the invalidation handler runs as the queue's last work.
//   The queue holds that work until `resume()` (or this side's `invalidate()`), so a
//   handler set before `resume()` runs even when the peer went while it was being set.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/FileSystem/FileDescriptor.hpp"
#include "Platform/Logging/Log.hpp"
#include "WallpaperExtensionKit/Transport/Frames.hpp"
#include "WallpaperExtensionKit/Transport/PeerCredentials.hpp"
#include "WallpaperExtensionKit/Transport/TransportError.hpp"
#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

namespace vividra::kit {

class Connection;
class Interface;

// A call that arrived: its selector and its arguments (absent ones are `Value::none()`).
struct IncomingCall {
    std::string selector;
    List arguments;
    bool oneWay = false;
};

// The outcome of an outgoing call: the reply's arguments, or the transport error that
// ended the call instead.
class CallResult {
public:
    static CallResult replied(List arguments) { return CallResult(std::move(arguments), std::nullopt); }
    static CallResult failed(TransportError error) { return CallResult({}, std::move(error)); }

    bool ok() const { return !error_; }
    // The reply's arguments (empty for a failed call).
    const List& arguments() const { return arguments_; }
    // The transport error of a failed call; throws std::logic_error for a replied one.
    const TransportError& error() const;

private:
    CallResult(List arguments, std::optional<TransportError> error)
        : arguments_(std::move(arguments)), error_(std::move(error)) {}
    List arguments_;
    std::optional<TransportError> error_;
};

// The one answer to an incoming call. Copyable; every copy answers the same call, and
// only the first answer of all copies counts.
class Reply {
public:
    Reply() = default;
    // Sends the reply's arguments. Returns false (and logs) when the call was answered
    // before; a reply to a connection that has ended is dropped quietly.
    bool send(List arguments) const;
    // Refuses the call: the caller's call ends with a TransportError (refused).
    bool refuse(const std::string& why) const;
    bool answered() const;
    const std::string& selector() const;
    // A reply for one-way calls and for tests: answering it does nothing.
    static Reply detached(std::string selector);

private:
    friend class Connection;
    struct State;
    explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

struct ConnectionOptions {
    // What this side tells its peer it serves (protocol names), in its hello.
    std::vector<std::string> servedProtocols;
    // A name for log lines ("agent", "extension").
    std::string name = "connection";
    CodecLimits valueLimits;
    FrameLimits frameLimits;
    // What may wait for a peer that does not read: beyond either bound the connection ends
    // (a transport error, limitExceeded) rather than anyone waiting on that peer.
    std::size_t maximumQueuedBytes = std::size_t{48} << 20;
    std::size_t maximumQueuedFrames = 4096;
};

class Connection {
public:
    using ExportedObject = std::function<void(IncomingCall call, Reply reply)>;

    // Takes a connected Unix stream socket, reads the peer's credentials, queues this
    // side's hello for the writer and starts receiving. The queue starts suspended: set the
    // exported object and handlers, then `resume()`. Throws TransportError only when the
    // writer's wake-up descriptor cannot be made; a hello the peer never takes ends the
    // connection later, as any unsent frame does.
    static std::shared_ptr<Connection> open(platform::FileDescriptor socket, ConnectionOptions options);
    // Two connected ends (a socket pair), both still suspended.
    static std::pair<std::shared_ptr<Connection>, std::shared_ptr<Connection>> pair(ConnectionOptions first,
                                                                                   ConnectionOptions second);

    // Ends the connection (see the header comment) and waits until the queue has run its
    // last work, unless called from the queue itself.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The object that answers incoming calls, and the set of class names an object in an
    // incoming call's arguments may carry (anywhere in the tree). Set before `resume()`.
    void setExportedObject(ExportedObject object, std::set<std::string> allowedClasses);
    // This side's interface: once set, each argument of an incoming call may carry only the
    // classes of its slot (none where the slot has none), in place of the set above. Set
    // before `resume()`.
    void setExportedInterface(Interface interface);
    // The peer's interface, as this side calls it.
    void setRemoteInterface(Interface interface);
    std::shared_ptr<const Interface> exportedInterface() const;
    std::shared_ptr<const Interface> remoteInterface() const;
    // Runs on the queue once, after the connection ended and every pending call failed.
    void setInvalidationHandler(std::function<void()> handler);
    // Told about the peer's protocol faults that do not end the connection (a reply to a
    // call that is not waiting, for example a second reply); also logged.
    void setProtocolFaultHandler(std::function<void(const std::string&)> handler);
    // Starts delivering incoming calls and replies on the queue.
    void resume();
    // Ends the connection; safe to call more than once and from any thread.
    void invalidate();
    // Ends the connection and waits until the queue has run its last work (the
    // invalidation handler), unless called from the queue or the receiving thread.
    void invalidateAndWait();

    // Sends a call; `onReply` runs on the queue with the reply or the transport error.
    void call(const std::string& selector, List arguments, std::function<void(CallResult)> onReply);
    // Sends a call and waits for its outcome (from any thread, the queue included).
    CallResult callAndWait(const std::string& selector, List arguments);
    // Sends a call that has no reply. Throws TransportError when it cannot be sent.
    void callOneWay(const std::string& selector, List arguments);

    // Runs `handler` once the peer's hello has arrived or the connection has ended: on the
    // receiving thread, or at once on the caller's when either has happened already.
    void whenHelloSettles(std::function<void()> handler);
    // Whether the peer's hello has arrived or the connection has ended (`remoteServes`
    // then answers without waiting).
    bool helloSettled() const;
    // Whether the peer's hello names `protocol`. Waits for the hello when it has not
    // arrived yet; false when the connection ends first.
    bool remoteServes(const std::string& protocol);
    // The peer, as the kernel recorded it when the socket was connected.
    const std::optional<PeerCredentials>& peerCredentials() const;
    bool isValid() const;
    const std::string& name() const;

    // The shared state of both ends of the queue and the receiving thread (internal).
    struct Core;

private:
    explicit Connection(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};

namespace connectionLog {
// The logger of the kit's transport ("vov.azizid.Adarevo.extension" is the extension's;
// the kit logs under its own subsystem "WallpaperExtensionKit", category "Connection").
const platform::Logger& logger();
}  // namespace connectionLog

}  // namespace vividra::kit
