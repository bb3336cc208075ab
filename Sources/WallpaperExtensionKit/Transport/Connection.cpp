/*
 * Carries messages over a Unix stream socket between two processes, with descriptors passed
 * alongside them. Each Connection owns a Core, which three detached threads share: the receiver
 * decodes frames and dispatches them, the writer drains the outbox into the socket, and the queue
 * runs every handler, delivery and reply callback one at a time. Each side first sends a hello
 * listing the protocols it serves. Each two-way call gets a serial, and its Pending entry waits
 * until a reply or failure with that serial arrives. end() runs once: it fails all pending calls
 * and queues the invalidation handler as the queue's last work. Each thread then decrements
 * runningThreads, which invalidateAndWait waits on to reach zero.
 */
#include "WallpaperExtensionKit/Transport/Connection.hpp"
#include "WallpaperExtensionKit/Protocol/Interface.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace vividra::kit {

namespace {

// The kinds of message a frame carries; a message is the list
// [kind (unsigned32), serial (signed64), name (text), arguments (list)].
enum class MessageKind : std::uint32_t { hello = 0, call = 1, oneWay = 2, reply = 3, failure = 4 };

// Hello and one-way messages carry serial 0; only two-way calls and their answers use a real
// serial.
struct Message {
    MessageKind kind = MessageKind::hello;
    std::uint64_t serial = 0;
    std::string name;  // the selector of a call, the reason of a failure
    List arguments;
};

// The serial travels as signed64, and parseMessage refuses negative values, so serials above
// INT64_MAX cannot make the round trip.
Value messageValue(const Message& message) {
    return Value::list({Value::unsigned32(static_cast<std::uint32_t>(message.kind)),
                        Value::signed64(static_cast<std::int64_t>(message.serial)), Value::text(message.name),
                        Value::list(message.arguments)});
}

// Accepts exactly four parts with kind ≤ failure. Anything else throws malformed, and receiveLoop
// ends the connection on it.
Message parseMessage(Value value) {
    const auto malformed = [] {
        return TransportError(TransportError::Reason::malformed, "malformed message: not [kind, serial, name, arguments]");
    };
    const List* parts = value.asList();
    if (parts == nullptr || parts->size() != 4) throw malformed();
    const auto kind = (*parts)[0].asUnsigned32();
    const auto serial = (*parts)[1].asSigned64();
    const std::string* name = (*parts)[2].asText();
    const List* arguments = (*parts)[3].asList();
    if (!kind || *kind > static_cast<std::uint32_t>(MessageKind::failure) || !serial || *serial < 0 || name == nullptr ||
        arguments == nullptr) {
        throw malformed();
    }
    return Message{static_cast<MessageKind>(*kind), static_cast<std::uint64_t>(*serial), *name, *arguments};
}

std::string_view reasonName(TransportError::Reason reason) {
    switch (reason) {
        case TransportError::Reason::malformed: return "malformed";
        case TransportError::Reason::limitExceeded: return "limitExceeded";
        case TransportError::Reason::refused: return "refused";
        case TransportError::Reason::replyDropped: return "replyDropped";
        case TransportError::Reason::connectionEnded: return "connectionEnded";
        case TransportError::Reason::io: return "io";
    }
    // Reached only for a value outside the listed enumerators.
    return "malformed";
}

// Maps a failure's name back to a reason. Any unknown name becomes malformed; for example
// "refused" maps to refused and "timeout" to malformed.
TransportError::Reason reasonNamed(std::string_view name) {
    for (const auto reason : {TransportError::Reason::malformed, TransportError::Reason::limitExceeded,
                              TransportError::Reason::refused, TransportError::Reason::replyDropped,
                              TransportError::Reason::connectionEnded, TransportError::Reason::io}) {
        if (reasonName(reason) == name) return reason;
    }
    return TransportError::Reason::malformed;
}

// The first class name in `value` (anywhere in the tree) that `allowed` does not hold.
std::optional<std::string> disallowedClass(const Value& value, const std::set<std::string>& allowed) {
    // Searches depth-first and returns the first offender. Only objects of classInstance style are
    // checked against the set; descriptors and scalars never fail.
    switch (value.kind()) {
        case Value::Kind::object: {
            const Object& object = *value.asObject();
            if (object.style == ObjectStyle::classInstance && !allowed.contains(object.className)) {
                return object.className;
            }
            for (const Field& field : object.fields) {
                if (auto name = disallowedClass(*field.value, allowed)) return name;
            }
            return std::nullopt;
        }
        case Value::Kind::list:
            for (const Value& item : *value.asList()) {
                if (auto name = disallowedClass(item, allowed)) return name;
            }
            return std::nullopt;
        case Value::Kind::dictionary:
            for (const DictionaryEntry& entry : *value.asDictionary()) {
                if (auto name = disallowedClass(*entry.key, allowed)) return name;
                if (auto name = disallowedClass(*entry.value, allowed)) return name;
            }
            return std::nullopt;
        case Value::Kind::enumeration:
            if (const auto& payload = value.asEnumeration()->payload) return disallowedClass(**payload, allowed);
            return std::nullopt;
        case Value::Kind::optional:
            if (const auto& wrapped = value.asOptional()->wrapped) return disallowedClass(**wrapped, allowed);
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

// Never deleted, so logging is still possible while the process exits.
const platform::Logger& connectionLog::logger() {
    static const auto* logger = new platform::Logger("WallpaperExtensionKit", "Connection");
    return *logger;
}

// Throws std::logic_error for a result that holds a reply and no error.
const TransportError& CallResult::error() const {
    if (!error_) throw std::logic_error("the call was answered");
    return *error_;
}

// Shared by the Connection and its three threads, each of which holds a shared_ptr. Unless a
// comment says otherwise, `mutex` guards every field.
struct Connection::Core : std::enable_shared_from_this<Connection::Core> {
    // complete() uses `waiter` when it is set, and otherwise `onReply`.
    struct Pending {
        std::string selector;
        std::function<void(CallResult)> onReply;                   // runs on the queue, or
        std::shared_ptr<std::promise<CallResult>> waiter;          // released by the receiving thread
    };

    platform::FileDescriptor socket;
    ConnectionOptions options;
    std::optional<PeerCredentials> peer;

    // Frames waiting for the writing thread, which alone writes to the socket and never
    // blocks on it: a peer that stops reading holds up only its own writer, and one that
    // lets more than the bound pile up is closed.
    struct Outgoing {
        frames::PendingFrame frame;
        std::vector<Descriptor> descriptors;  // kept open until the frame has gone
    };
    std::deque<Outgoing> outbox;
    std::size_t outboxBytes = 0;
    platform::FileDescriptor writerWake;  // an eventfd: work queued, or the end

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::vector<std::string>> peerProtocols;
    bool ended = false;
    bool resumed = false;
    bool released = false;        // this side invalidated the connection: no handler is set any more
    bool invalidationTaken = false;  // the end's work took the invalidation handler
    bool lastWorkQueued = false;  // the invalidation work is queued: the queue ends once empty
    bool queueFinished = false;
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t nextSerial = 1;
    std::deque<std::function<void()>> queue;
    // Set to 3 before the threads start; each thread decrements it as it leaves.
    int runningThreads = 0;
    // Recorded so that invalidateAndWait, when called on one of these threads, does not wait for
    // itself.
    std::thread::id queueThread;
    std::thread::id receiveThread;
    ExportedObject exported;
    std::set<std::string> allowedClasses;
    std::shared_ptr<const Interface> exportedInterface;
    std::shared_ptr<const Interface> remoteInterface;
    std::function<void()> invalidationHandler;
    std::function<void(const std::string&)> faultHandler;
    std::function<void()> helloHandler;

    // Runs the hello handler once (the hello arrived, or the connection ended first).
    void helloSettled() {
        // The exchange makes the handler run at most once, even when the hello and the end race.
        std::function<void()> handler;
        {
            const std::lock_guard lock(mutex);
            handler = std::exchange(helloHandler, nullptr);
        }
        if (handler) handler();
    }

    // Encodes one message and queues it for the writing thread, without waiting for the
    // peer; throws TransportError (limitExceeded, and the connection ends, when the peer has
    // left more than the bound unread).
    void send(const Message& message) {
        // Encoding and frame preparation may throw before anything is queued; such a failure
        // leaves the connection running.
        EncodedValue encoded = valueCodec::encode(messageValue(message), options.valueLimits);
        std::vector<int> descriptors;
        descriptors.reserve(encoded.descriptors.size());
        for (const Descriptor& descriptor : encoded.descriptors) descriptors.push_back(descriptor.get());
        Outgoing outgoing{frames::prepare(encoded.bytes, descriptors, options.frameLimits),
                          std::move(encoded.descriptors)};
        const std::size_t size = outgoing.frame.bytes.size();
        bool over = false;
        {
            const std::lock_guard lock(mutex);
            if (ended) throw TransportError(TransportError::Reason::connectionEnded, "send: the connection ended");
            // Example: with maximumQueuedFrames at 64 and 64 frames unwritten, the next send is
            // over the bound and ends the connection.
            over = outbox.size() >= options.maximumQueuedFrames ||
                   outboxBytes + size > options.maximumQueuedBytes;
            if (!over) {
                outboxBytes += size;
                outbox.push_back(std::move(outgoing));
            }
        }
        if (over) {
            const TransportError error(TransportError::Reason::limitExceeded,
                                       "the peer left more than the bound of its queue unread");
            end(error);
            throw error;
        }
        // The writer is woken after the lock is released.
        wakeWriter();
    }

    void wakeWriter() const {
        // Adds to the eventfd counter. A failed write is ignored; the eventfd is non-blocking, so
        // this never blocks.
        const std::uint64_t one = 1;
        (void)!::write(writerWake.get(), &one, sizeof(one));
    }

    // The writing thread: writes the queued frames as the socket takes them. Once the
    // connection ends, what the socket takes at once still goes (a reply just before a
    // local invalidate), then the socket is shut down both ways.
    void writeLoop() {
        for (;;) {
            Outgoing* next = nullptr;
            bool ending = false;
            {
                const std::lock_guard lock(mutex);
                ending = ended;
                // The pointer stays valid without the lock: push_back on a deque keeps references
                // to its elements, and only this thread pops.
                if (!outbox.empty()) next = &outbox.front();  // only this thread pops
            }
            if (next == nullptr) {
                // The loop exits once the connection has ended and nothing is left to write.
                if (ending) break;
                waitForWriter(false);
                continue;
            }
            bool sent = false;
            try {
                // Writes what the non-blocking socket takes now. It returns true once the whole
                // frame has gone, and otherwise keeps the frame's progress for the next try.
                sent = frames::sendAvailable(socket.get(), next->frame);
            } catch (const TransportError& error) {
                end(error);
                break;
            }
            if (sent) {
                const std::lock_guard lock(mutex);
                outboxBytes -= next->frame.bytes.size();
                outbox.pop_front();
            } else if (ending) {
                break;
            } else {
                waitForWriter(true);
            }
        }
        ::shutdown(socket.get(), SHUT_RDWR);
        {
            // Clearing the outbox also drops the descriptors the unsent frames kept open.
            const std::lock_guard lock(mutex);
            outbox.clear();
            outboxBytes = 0;
        }
        threadEnded();
    }

    // Waits for the wake-up (queued work or the end) and, with `writable`, for room in the
    // socket.
    void waitForWriter(bool writable) {
        // The socket is polled only when `writable` is set. With a count of 1, poll watches just
        // the eventfd.
        std::array<pollfd, 2> watched{{{writerWake.get(), POLLIN, 0}, {socket.get(), POLLOUT, 0}}};
        // A poll error, such as an interrupt, returns and the loop tries again.
        if (::poll(watched.data(), writable ? 2 : 1, -1) < 0) return;
        if (watched[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(writerWake.get(), &count, sizeof(count));
        }
    }

    // Sends a message that answers the peer; a connection that has ended drops it.
    void sendAnswer(const Message& message) {
        // When a reply is too large or cannot be encoded, the caller still gets one answer: it is
        // replaced once by a failure carrying the reason. A failure that cannot travel either is
        // only logged. Any other send error ends the connection.
        try {
            send(message);
        } catch (const TransportError& error) {
            if (error.reason() == TransportError::Reason::limitExceeded ||
                error.reason() == TransportError::Reason::malformed) {
                // The reply itself cannot travel: the caller still gets exactly one answer.
                connectionLog::logger().error(fmt::format("{}: reply to call {} cannot be sent: {}", options.name,
                                                          message.serial, error.what()));
                if (message.kind == MessageKind::reply) {
                    sendAnswer(Message{MessageKind::failure, message.serial, std::string(reasonName(error.reason())),
                                       {Value::text(error.what())}});
                }
                return;
            }
            end(error);
        }
    }

    // Queues work; once the queue has run its last work (the connection ended), work
    // runs at once on the calling thread instead, so that no reply handler is lost.
    void enqueue(std::function<void()> work) {
        {
            const std::lock_guard lock(mutex);
            // Once the queue has finished, work runs inline on the caller's thread. Reply
            // callbacks that arrive after the end still run, just not on the queue.
            if (!queueFinished) {
                queue.push_back(std::move(work));
                work = nullptr;
            }
        }
        if (work) {
            work();
            return;
        }
        changed.notify_all();
    }

    void fault(const std::string& text) {
        // Logged at once. The fault handler, if set, runs later on the queue, and the connection
        // goes on.
        connectionLog::logger().error(options.name + ": " + text);
        std::function<void(const std::string&)> handler;
        {
            const std::lock_guard lock(mutex);
            handler = faultHandler;
        }
        if (handler) enqueue([handler, text] { handler(text); });
    }

    // Ends the connection once: wakes the receiving thread, fails every waiting call and
    // queues the invalidation handler as the last work.
    void end(const TransportError& error) {
        // `failed` takes all waiting calls under the lock, so a reply arriving afterwards finds no
        // entry and goes to fault().
        std::map<std::uint64_t, Pending> failed;
        {
            const std::lock_guard lock(mutex);
            if (ended) return;
            ended = true;
            failed.swap(pending);
        }
        changed.notify_all();
        // Wakes the receiving thread; the writing thread shuts the rest once it has written
        // what the socket takes at once.
        ::shutdown(socket.get(), SHUT_RD);
        wakeWriter();
        // A hello handler still waiting runs now, so a caller waiting for the hello learns of the
        // end.
        helloSettled();
        if (error.reason() != TransportError::Reason::connectionEnded) {
            connectionLog::logger().error(fmt::format("{}: connection ended: {}", options.name, error.what()));
        }
        // Pending calls are failed before the invalidation work is queued, so their callbacks run
        // on the queue ahead of the invalidation handler.
        for (auto& [serial, call] : failed) complete(std::move(call), CallResult::failed(error));
        // The last work on the queue. It takes the handlers and the exported object under the
        // lock; they are destroyed when the lambda returns, outside it.
        enqueue([core = shared_from_this()] {
            std::function<void()> handler;
            ExportedObject object;
            std::function<void(const std::string&)> faults;
            {
                const std::lock_guard lock(core->mutex);
                handler = std::exchange(core->invalidationHandler, nullptr);
                // From now on setInvalidationHandler is ignored, so a handler set this late never
                // runs.
                core->invalidationTaken = true;
                // Lets go of the exported object, which may refer back to the connection;
                // it is destroyed below, outside the lock.
                object = std::exchange(core->exported, nullptr);
                faults = std::exchange(core->faultHandler, nullptr);
            }
            if (handler) handler();
        });
        {
            const std::lock_guard lock(mutex);
            // Set only after the invalidation work is queued, so the queue cannot finish before
            // that work is in.
            lastWorkQueued = true;
        }
        changed.notify_all();
    }

    // A waiter is fulfilled on the calling thread, which is usually the receiver. Because that
    // does not need the queue, callAndWait made on the queue thread still gets its answer.
    void complete(Pending call, CallResult result) {
        if (call.waiter) {
            call.waiter->set_value(std::move(result));
        } else if (call.onReply) {
            enqueue([onReply = std::move(call.onReply), result = std::move(result)]() mutable { onReply(std::move(result)); });
        }
    }

    void deliver(IncomingCall call, Reply reply) {
        ExportedObject object;
        std::set<std::string> allowed;
        std::shared_ptr<const Interface> interface;
        {
            const std::lock_guard lock(mutex);
            // A call that arrives after the end is dropped. Its Reply sees the connection ended
            // and sends no replyDropped.
            if (ended) return;
            // Copied under the lock; the handler then runs unlocked, with no race against a change
            // to the exported object.
            object = exported;
            allowed = allowedClasses;
            interface = exportedInterface;
        }
        if (!object) {
            reply.refuse("no object is exported on this connection");
            return;
        }
        static const std::set<std::string> noClasses;
        // Each argument is checked separately. With an interface, the allowed classes come per
        // selector and argument index, and an index it does not list allows no class instance.
        // Without an interface, the connection-wide set applies.
        for (std::size_t index = 0; index < call.arguments.size(); ++index) {
            const std::set<std::string>* slot = &allowed;
            if (interface) {
                slot = interface->classes(call.selector, index, false);
                if (slot == nullptr) slot = &noClasses;
            }
            if (auto name = disallowedClass(call.arguments[index], *slot)) {
                connectionLog::logger().error(fmt::format("{}: refused {}: class {} is not allowed", options.name,
                                                          call.selector, *name));
                reply.refuse("class " + *name + " is not allowed in " + call.selector);
                return;
            }
        }
        // Runs outside the lock, so the handler may call back into the connection.
        object(std::move(call), std::move(reply));
    }

    // Registers the call as waiting and sends it; a call that cannot be sent ends at once.
    void startCall(const std::string& selector, List arguments, Pending call) {
        // The call is registered under its serial before it is sent, so an answer that arrives
        // quickly still finds it.
        std::uint64_t serial = 0;
        {
            std::unique_lock lock(mutex);
            // A call on an ended connection fails at once, through the same completion path as any
            // other call.
            if (ended) {
                lock.unlock();
                complete(std::move(call), CallResult::failed(TransportError(TransportError::Reason::connectionEnded,
                                                                            selector + ": the connection has ended")));
                return;
            }
            serial = nextSerial++;
            pending.emplace(serial, std::move(call));
        }
        try {
            send(Message{MessageKind::call, serial, selector, std::move(arguments)});
        } catch (const TransportError& error) {
            std::optional<Pending> failed;
            {
                const std::lock_guard lock(mutex);
                // The entry may already be gone, taken and failed by a concurrent end().
                if (auto found = pending.find(serial); found != pending.end()) {
                    failed = std::move(found->second);
                    pending.erase(found);
                }
            }
            if (failed) complete(std::move(*failed), CallResult::failed(error));
            // A call too large to send fails alone; a broken socket ends the connection.
            if (error.reason() != TransportError::Reason::limitExceeded &&
                error.reason() != TransportError::Reason::malformed) {
                end(error);
            }
        }
    }

    void receive(const Message& message);
    void receiveLoop();
    void queueLoop();
    void threadEnded() {
        {
            const std::lock_guard lock(mutex);
            // invalidateAndWait wakes once this count reaches zero.
            --runningThreads;
        }
        changed.notify_all();
    }
};

// Holds the answer state of one incoming call; every copy of its Reply shares it. `answered`
// allows only one answer, even when several threads reply.
struct Reply::State {
    static bool isValid(Connection::Core& connection) {
        const std::lock_guard lock(connection.mutex);
        return !connection.ended;
    }

    std::weak_ptr<Connection::Core> core;
    std::uint64_t serial = 0;
    std::string selector;
    bool detached = false;
    std::atomic<bool> answered{false};

    // A two-way call whose replies were all dropped unanswered still gets a replyDropped failure,
    // as long as the connection is alive.
    ~State() {
        if (detached || answered.load()) return;
        const auto connection = core.lock();
        if (!connection || !isValid(*connection)) return;
        connectionLog::logger().error(
            fmt::format("{}: reply to {} dropped unanswered", connection->options.name, selector));
        connection->sendAnswer(Message{MessageKind::failure, serial, "replyDropped",
                                       {Value::text("the reply to " + selector + " was dropped unanswered")}});
    }

    // Claims the one answer; false (with a log line) when it was claimed before.
    bool claim() {
        // exchange makes exactly one caller win; any later reply is logged and dropped.
        if (answered.exchange(true)) {
            const auto connection = core.lock();
            connectionLog::logger().error(fmt::format("{}: second reply to {} dropped",
                                                      connection ? connection->options.name : "connection", selector));
            return false;
        }
        return true;
    }
};

bool Reply::send(List arguments) const {
    // Returns false when there is no state or when an answer was already claimed.
    if (!state_ || !state_->claim()) return false;
    // A one-way call's reply claims the answer but sends nothing.
    if (state_->detached) return true;
    if (const auto core = state_->core.lock()) {
        core->sendAnswer(Message{MessageKind::reply, state_->serial, state_->selector, std::move(arguments)});
    }
    return true;
}

bool Reply::refuse(const std::string& why) const {
    if (!state_ || !state_->claim()) return false;
    if (state_->detached) return true;
    if (const auto core = state_->core.lock()) {
        // The failure is named "refused", which reasonNamed on the peer turns back into
        // Reason::refused.
        core->sendAnswer(Message{MessageKind::failure, state_->serial, "refused", {Value::text(why)}});
    }
    return true;
}

bool Reply::answered() const { return state_ && state_->answered.load(); }

const std::string& Reply::selector() const {
    // An empty selector is returned for a Reply without state.
    static const std::string none;
    return state_ ? state_->selector : none;
}

Reply Reply::detached(std::string selector) {
    auto state = std::make_shared<State>();
    state->selector = std::move(selector);
    // No core is set, so the destructor and the answers send nothing.
    state->detached = true;
    return Reply(std::move(state));
}

void Connection::Core::receive(const Message& message) {
    {
        const std::lock_guard lock(mutex);
        // The hello must come first and only once. A breach throws malformed, and receiveLoop ends
        // the connection.
        if (!peerProtocols && message.kind != MessageKind::hello) {
            throw TransportError(TransportError::Reason::malformed, "the peer did not start with a hello");
        }
        if (peerProtocols && message.kind == MessageKind::hello) {
            throw TransportError(TransportError::Reason::malformed, "a second hello");
        }
    }
    switch (message.kind) {
        case MessageKind::hello: {
            std::vector<std::string> protocols;
            for (const Value& argument : message.arguments) {
                // Arguments that are not text are skipped.
                if (const std::string* name = argument.asText()) protocols.push_back(*name);
            }
            {
                const std::lock_guard lock(mutex);
                peerProtocols = std::move(protocols);
            }
            changed.notify_all();
            helloSettled();
            return;
        }
        case MessageKind::call:
        case MessageKind::oneWay: {
            const bool oneWay = message.kind == MessageKind::oneWay;
            Reply reply;
            // A one-way call gets a detached reply, so refusing it, or answering it through the
            // class check, sends nothing back.
            if (oneWay) {
                reply = Reply::detached(message.name);
            } else {
                auto state = std::make_shared<Reply::State>();
                state->core = weak_from_this();
                state->serial = message.serial;
                state->selector = message.name;
                reply = Reply(std::move(state));
            }
            // Deliveries go through the queue, so incoming calls reach the exported object one at
            // a time and in arrival order.
            enqueue([self = shared_from_this(), call = IncomingCall{message.name, message.arguments, oneWay},
                     reply = std::move(reply)]() mutable { self->deliver(std::move(call), std::move(reply)); });
            return;
        }
        case MessageKind::reply:
        case MessageKind::failure: {
            std::optional<Pending> call;
            {
                const std::lock_guard lock(mutex);
                if (auto found = pending.find(message.serial); found != pending.end()) {
                    call = std::move(found->second);
                    pending.erase(found);
                }
            }
            // An answer with an unknown serial is reported as a fault but does not end the
            // connection.
            if (!call) {
                fault(fmt::format("a reply to call {} that is not waiting (answered twice, or never made)",
                                  message.serial));
                return;
            }
            if (message.kind == MessageKind::reply) {
                complete(std::move(*call), CallResult::replied(message.arguments));
            } else {
                // The failure's reason comes from its name and its text from the first argument.
                // Example: name "refused" with text "no" completes call `sel` with
                // TransportError(refused, "sel: no").
                const std::string* text = message.arguments.empty() ? nullptr : message.arguments[0].asText();
                complete(std::move(*call),
                         CallResult::failed(TransportError(reasonNamed(message.name),
                                                           call->selector + ": " + (text ? *text : message.name))));
            }
            return;
        }
    }
}

void Connection::Core::receiveLoop() {
    for (;;) {
        try {
            std::optional<Frame> frame = frames::receive(socket.get(), options.frameLimits);
            // No frame means the peer closed the socket in order; the connection then ends with
            // connectionEnded, which end() does not log.
            if (!frame) {
                end(TransportError(TransportError::Reason::connectionEnded, "the connection ended"));
                break;
            }
            receive(parseMessage(valueCodec::decode(frame->bytes, frame->descriptors, options.valueLimits)));
        } catch (const TransportError& error) {
            end(error);
            break;
        } catch (const std::bad_alloc&) {
            // What one peer sent cannot be held: that connection ends, the process goes on.
            end(TransportError(TransportError::Reason::limitExceeded, "a frame that could not be held in memory"));
            break;
        } catch (const std::length_error&) {
            end(TransportError(TransportError::Reason::limitExceeded, "a frame that could not be held in memory"));
            break;
        }
        const std::lock_guard lock(mutex);
        // Checked after each message, so a local invalidate stops the loop even while frames keep
        // arriving.
        if (ended) break;
    }
    threadEnded();
}

void Connection::Core::queueLoop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex);
            // Nothing runs before `resume()`, the end's work included: a peer that goes
            // while the owner still sets the handlers up must not run the invalidation
            // work before its handler is set. A connection this side invalidates without
            // resuming it runs its last work anyway, so that its threads end.
            changed.wait(lock,
                         [&] { return ((resumed || released) && !queue.empty()) || (lastWorkQueued && queue.empty()); });
            // The queue stops only when the end's work is queued and all queued work has run; from
            // then on enqueue runs work inline.
            if (queue.empty()) {
                queueFinished = true;
                break;
            }
            work = std::move(queue.front());
            queue.pop_front();
        }
        // Work runs outside the lock, so handlers may call back into the connection.
        work();
    }
    threadEnded();
}

std::shared_ptr<Connection> Connection::open(platform::FileDescriptor socket, ConnectionOptions options) {
    auto core = std::make_shared<Core>();
    // The credentials are read from the socket before it is moved into the core.
    core->peer = PeerCredentials::of(socket.get());
    core->socket = std::move(socket);
    core->options = std::move(options);
    List protocols;
    for (const std::string& name : core->options.servedProtocols) protocols.push_back(Value::text(name));
    core->writerWake = platform::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!core->writerWake.isOpen()) throw TransportError(TransportError::Reason::io, "eventfd failed");
    // The hello is queued before the writer starts, so it is the first frame the peer receives.
    core->send(Message{MessageKind::hello, 0, "hello", std::move(protocols)});
    // Set before any thread starts, so a fast-ending thread cannot drive the count below zero.
    core->runningThreads = 3;
    std::thread receiver([core] { core->receiveLoop(); });
    std::thread queue([core] { core->queueLoop(); });
    std::thread writer([core] { core->writeLoop(); });
    writer.detach();
    {
        const std::lock_guard lock(core->mutex);
        // The ids are recorded under the lock that invalidateAndWait reads them under. The
        // writer's id is not recorded.
        core->receiveThread = receiver.get_id();
        core->queueThread = queue.get_id();
    }
    receiver.detach();
    queue.detach();
    return std::shared_ptr<Connection>(new Connection(std::move(core)));
}

std::pair<std::shared_ptr<Connection>, std::shared_ptr<Connection>> Connection::pair(ConnectionOptions first,
                                                                                    ConnectionOptions second) {
    int ends[2] = {-1, -1};
    // Both ends stay in this process, and each gets its own Connection and threads.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw TransportError(TransportError::Reason::io, "socketpair failed");
    }
    platform::FileDescriptor a(ends[0]);
    platform::FileDescriptor b(ends[1]);
    return {open(std::move(a), std::move(first)), open(std::move(b), std::move(second))};
}

Connection::~Connection() {
    // Destroying the last holder blocks until the threads finish, except on the queue or receive
    // thread.
    invalidateAndWait();
}

void Connection::invalidateAndWait() {
    invalidate();
    std::unique_lock lock(core_->mutex);
    const auto self = std::this_thread::get_id();
    // On the queue or receive thread, waiting for the thread counter would deadlock, so the call
    // returns after the invalidate.
    if (self == core_->queueThread || self == core_->receiveThread) return;
    core_->changed.wait(lock, [&] { return core_->runningThreads == 0; });
}

void Connection::setExportedObject(ExportedObject object, std::set<std::string> allowedClasses) {
    const std::lock_guard lock(core_->mutex);
    // Takes effect for the next delivery; a delivery already running keeps the object it copied.
    core_->exported = std::move(object);
    core_->allowedClasses = std::move(allowedClasses);
}

void Connection::setExportedInterface(Interface interface) {
    auto shared = std::make_shared<const Interface>(std::move(interface));
    const std::lock_guard lock(core_->mutex);
    core_->exportedInterface = std::move(shared);
}

void Connection::setRemoteInterface(Interface interface) {
    auto shared = std::make_shared<const Interface>(std::move(interface));
    const std::lock_guard lock(core_->mutex);
    core_->remoteInterface = std::move(shared);
}

std::shared_ptr<const Interface> Connection::exportedInterface() const {
    const std::lock_guard lock(core_->mutex);
    return core_->exportedInterface;
}

std::shared_ptr<const Interface> Connection::remoteInterface() const {
    const std::lock_guard lock(core_->mutex);
    return core_->remoteInterface;
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
    const std::lock_guard lock(core_->mutex);
    // Ignored after the end's work has taken the handler.
    if (!core_->invalidationTaken) core_->invalidationHandler = std::move(handler);
}

void Connection::setProtocolFaultHandler(std::function<void(const std::string&)> handler) {
    const std::lock_guard lock(core_->mutex);
    core_->faultHandler = std::move(handler);
}

void Connection::resume() {
    {
        const std::lock_guard lock(core_->mutex);
        // Lets the queue start its work, which includes calls that arrived earlier.
        core_->resumed = true;
    }
    core_->changed.notify_all();
}

void Connection::invalidate() {
    // ended is set before released, so when the queue runs without resume() it finds the end's
    // work already queued.
    core_->end(TransportError(TransportError::Reason::connectionEnded, "the connection was invalidated"));
    // Only once ended: the queue then runs what waits on it as the end left it.
    {
        const std::lock_guard lock(core_->mutex);
        core_->released = true;
    }
    core_->changed.notify_all();
}

void Connection::call(const std::string& selector, List arguments, std::function<void(CallResult)> onReply) {
    // onReply runs on the queue, or inline when the queue has already finished.
    core_->startCall(selector, std::move(arguments), Core::Pending{selector, std::move(onReply), nullptr});
}

CallResult Connection::callAndWait(const std::string& selector, List arguments) {
    auto waiter = std::make_shared<std::promise<CallResult>>();
    std::future<CallResult> outcome = waiter->get_future();
    core_->startCall(selector, std::move(arguments), Core::Pending{selector, nullptr, waiter});
    // Blocks until an answer arrives or end() fails the call; every path through startCall fulfils
    // the promise.
    return outcome.get();
}

void Connection::callOneWay(const std::string& selector, List arguments) {
    {
        const std::lock_guard lock(core_->mutex);
        // Checked here so an ended connection throws before encoding. send() checks again under
        // its own lock.
        if (core_->ended) {
            throw TransportError(TransportError::Reason::connectionEnded, selector + ": the connection has ended");
        }
    }
    core_->send(Message{MessageKind::oneWay, 0, selector, std::move(arguments)});
}

void Connection::whenHelloSettles(std::function<void()> handler) {
    {
        const std::lock_guard lock(core_->mutex);
        // A handler set while the hello is still unsettled replaces any earlier one. Once the
        // hello is settled, it runs at once on the caller's thread.
        if (!core_->peerProtocols && !core_->ended) {
            core_->helloHandler = std::move(handler);
            return;
        }
    }
    handler();
}

bool Connection::helloSettled() const {
    const std::lock_guard lock(core_->mutex);
    return core_->peerProtocols.has_value() || core_->ended;
}

bool Connection::remoteServes(const std::string& protocol) {
    std::unique_lock lock(core_->mutex);
    // The peer sends its hello as it opens; one that has not within the bound is not
    // counted as serving anything.
    core_->changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return core_->peerProtocols.has_value() || core_->ended; });
    if (!core_->peerProtocols) return false;
    for (const std::string& name : *core_->peerProtocols) {
        if (name == protocol) return true;
    }
    return false;
}

const std::optional<PeerCredentials>& Connection::peerCredentials() const { return core_->peer; }

bool Connection::isValid() const {
    const std::lock_guard lock(core_->mutex);
    return !core_->ended;
}

const std::string& Connection::name() const { return core_->options.name; }

}  // namespace vividra::kit
