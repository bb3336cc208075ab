// Connections over socket pairs: exactly one reply per call whatever the handler does,
// calls in order on one queue, pending calls failing at once when the peer goes, hostile
// frames ending in a transport error or a refused call, the hello and peer credentials.

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Logging/Log.hpp"
#include "WallpaperExtensionKit/Protocol/Interface.hpp"
#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Transport/TestConnections.hpp"

namespace vividra::kit {
namespace {

using ::testing::HasSubstr;
using Reason = TransportError::Reason;

using connectionTest::agentSide;
using connectionTest::allowed;
using connectionTest::extensionSide;

// Builds a field-less object of class "WallpaperIDXPC", the one class RawPeer's exported object
// accepts; Handler::acquire answers 42 when this id is present and the request is absent.
Value surfaceID() {
    return Value::object(Object{ObjectStyle::classInstance, "WallpaperIDXPC", "WallpaperIDXPC", {}});
}

// Waits for the result that a reply handler delivers.
struct Outcome {
    // The future is taken from the promise when the Outcome is built, so a test can wait on it
    // before or after the call; a second delivery would throw from set_value, so an extra reply
    // cannot pass unnoticed.
    std::promise<CallResult> promise;
    std::future<CallResult> future = promise.get_future();
    // The handler captures `this`, so the Outcome must outlive the call whose result it receives.
    std::function<void(CallResult)> handler() {
        return [this](CallResult result) { promise.set_value(std::move(result)); };
    }
};

// Substring search over every captured line; returns false when nothing was logged.
bool logged(const platform::LogCapture& capture, std::string_view text) {
    for (const std::string& line : capture.lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Four handler behaviours each reach the caller as one result: an answer, a Reply dropped without
// a send (replyDropped), a double send where only the first goes out and later send or refuse
// return false, and a Reply copied out and answered from another thread.
TEST(KitConnectionReplies, AnsweredForgottenOrTwiceEachReachTheCallerAsExactlyOneReply) {
    platform::LogCapture capture;
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    std::vector<std::string> faults;
    // The fault handler runs on a connection thread while the test thread reads `faults` at the
    // end, so both sides lock this mutex.
    std::mutex faultsMutex;
    agent->setProtocolFaultHandler([&](const std::string& fault) {
        const std::lock_guard lock(faultsMutex);
        faults.push_back(fault);
    });
    // Carries a copy of the "fromAnotherThread" Reply out of the handler; that copy keeps the call
    // pending after the handler returns, until the test's thread sends on it.
    std::promise<Reply> later;
    extension->setExportedObject(
        [&](IncomingCall call, Reply reply) {
            // The selectors are distinct, so at most one branch runs; any other selector, such as
            // "forgets", falls through with nothing sent.
            if (call.selector == "answers") reply.send({Value::text("one")});
            if (call.selector == "twice") {
                EXPECT_TRUE(reply.send({Value::text("first")}));
                EXPECT_FALSE(reply.send({Value::text("second")}));
                EXPECT_FALSE(reply.refuse("third"));
            }
            if (call.selector == "fromAnotherThread") later.set_value(reply);
            // "forgets": the reply goes out of scope unanswered.
        },
        allowed());
    agent->resume();
    extension->resume();

    const CallResult answered = agent->callAndWait("answers", {});
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered.arguments(), List{Value::text("one")});

    const CallResult forgotten = agent->callAndWait("forgets", {});
    ASSERT_FALSE(forgotten.ok());
    EXPECT_EQ(forgotten.error().reason(), Reason::replyDropped);

    const CallResult twice = agent->callAndWait("twice", {});
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(twice.arguments(), List{Value::text("first")});

    Outcome fromThread;
    agent->call("fromAnotherThread", {}, fromThread.handler());
    // The thread is joined before the future is read, so the reply has been sent from a thread
    // that is not the connection's own.
    std::thread([reply = later.get_future().get()] { reply.send({Value::boolean(true)}); }).join();
    EXPECT_EQ(fromThread.future.get().arguments(), List{Value::boolean(true)});

    // A later call still works: no stray second answer arrived for any of the above.
    EXPECT_TRUE(agent->callAndWait("answers", {}).ok());
    {
        const std::lock_guard lock(faultsMutex);
        EXPECT_TRUE(faults.empty());
    }
    // Both drops are logged by the extension side; neither reaches the agent as a fault, as the
    // empty `faults` check shows.
    EXPECT_TRUE(logged(capture, "reply to forgets dropped unanswered"));
    EXPECT_TRUE(logged(capture, "second reply to twice dropped"));
}

// Mixed one-way and replied calls run in the order sent, never two at once, and always on the same
// thread.
TEST(KitConnectionQueue, CallsRunOneAtATimeInArrivalOrderOnOneThread) {
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    std::vector<std::int64_t> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    extension->setExportedObject(
        [&](IncomingCall call, Reply reply) {
            // `running` counts handlers inside at once, so any value above 1 marks overlap;
            // `order` and `threads` are plain containers that only this handler writes.
            if (++running > 1) overlapped = true;
            order.push_back(*call.arguments.at(0).asSigned64());
            threads.insert(std::this_thread::get_id());
            --running;
            if (!call.oneWay) reply.send({});
        },
        allowed());
    extension->resume();
    agent->resume();
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        // Every third call (i = 0, 3, ..., 198) is one-way: 67 one-way and 133 with replies
        // ignored by an empty handler, so both kinds must share one queue order.
        if (i % 3 == 0) {
            agent->callOneWay("oneWay", {Value::signed64(i)});
        } else {
            agent->call("call", {Value::signed64(i)}, [](CallResult) {});
        }
    }
    // This call, carrying 200, is sent last and waited on, so once its reply is back all 201
    // handler runs have pushed into `order` and the test may read it.
    ASSERT_TRUE(agent->callAndWait("call", {Value::signed64(count)}).ok());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count + 1));
    for (int i = 0; i <= count; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(overlapped);
}

TEST(KitConnectionEnd, APeerThatGoesEndsEveryWaitingCallAtOnce) {
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    // Holding the Reply objects keeps both calls unanswered and not dropped; they can only end
    // when the agent's connection ends.
    std::vector<Reply> held;  // the agent never answers
    std::promise<void> bothArrived;
    agent->setExportedObject(
        [&](IncomingCall, Reply reply) {
            held.push_back(reply);
            if (held.size() == 2) bothArrived.set_value();
        },
        allowed());
    std::promise<void> invalidated;
    // Records whether the proxy's error callback had already run when the invalidation handler
    // ran, checking that waiting calls fail before invalidation.
    std::atomic<bool> failuresBeforeInvalidation{false};
    std::atomic<int> failures{0};
    extension->setInvalidationHandler([&] {
        failuresBeforeInvalidation = failures == 1;
        invalidated.set_value();
    });
    agent->resume();
    extension->resume();

    // Non-null because the agent's hello says it serves the agent protocol, as the hello test
    // below checks.
    const auto proxy = AgentProxy::of(extension);
    ASSERT_NE(proxy, nullptr);
    std::promise<std::optional<Error>> snapshots;
    proxy->invalidateSnapshots([&](std::optional<Error> error) {
        ++failures;
        snapshots.set_value(std::move(error));
    });
    std::future<CallResult> waiting =
        std::async(std::launch::async, [&, extension = extension] {
            return extension->callAndWait("invalidateSnapshotsWithReply:", {});
        });
    // Waiting until both calls are held means each fails because the peer went, not because it was
    // sent to a closed socket.
    bothArrived.get_future().get();  // both calls reached the agent before it goes
    agent.reset();  // ends the connection; its held replies go with it

    const CallResult result = waiting.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().reason(), Reason::connectionEnded);
    const std::optional<Error> error = snapshots.get_future().get();
    // The proxy turns the transport failure into an Error with domain "WallpaperExtensionKit".
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "WallpaperExtensionKit");
    invalidated.get_future().get();
    EXPECT_TRUE(failuresBeforeInvalidation);
    EXPECT_FALSE(extension->isValid());
    // A call after the end fails at once as well.
    EXPECT_EQ(extension->callAndWait("x", {}).error().reason(), Reason::connectionEnded);
}

// The peer goes after `open` and before the owner has set its handlers up (as a refused
// caller does while the agent's side starts): the handlers set before `resume()` still run,
// the invalidation handler after the waiting call's failure.
TEST(KitConnectionEnd, APeerThatGoesBeforeTheHandlersAreSetIsStillSeenAfterResume) {
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    Outcome pending;
    agent->call("invalidateSnapshotsWithReply:", {}, pending.handler());
    extension.reset();
    // Polls up to 10,000 times at 1 ms, about ten seconds, for the never-resumed agent to notice
    // that its peer has gone.
    for (int i = 0; i < 10'000 && agent->isValid(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(agent->isValid());

    std::promise<bool> invalidated;
    // A zero-length wait tells whether the pending call had already failed when invalidation ran.
    agent->setInvalidationHandler([&] {
        invalidated.set_value(pending.future.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    });
    // The end happened before the handlers existed; resume delivers the pending failure first and
    // then the invalidation.
    agent->resume();
    auto ran = invalidated.get_future();
    // Bounded wait, so a missing invalidation fails the test instead of hanging it.
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(ran.get());  // after the failure
    EXPECT_EQ(pending.future.get().error().reason(), Reason::connectionEnded);

    // One this side invalidates without ever resuming it still ends its threads.
    auto [unresumed, peer] = Connection::pair(agentSide(), extensionSide());
    std::promise<void> ended;
    unresumed->setInvalidationHandler([&] { ended.set_value(); });
    // Invalidating a connection that was never resumed still runs its invalidation handler;
    // `ended` waits for that.
    unresumed->invalidate();
    ended.get_future().get();
}

// A raw peer that speaks frames by hand.
struct RawPeer {
    // The connection goes first: its invalidation handler still sets `invalidated`.
    std::promise<void> invalidated;
    platform::FileDescriptor socket;
    std::shared_ptr<Connection> connection;

    // The connection accepts only objects of class "WallpaperIDXPC", answers every call with
    // "handled", and is resumed at once, so its own hello is already queued for the raw socket.
    RawPeer() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        socket = platform::FileDescriptor(ends[1]);
        connection = Connection::open(platform::FileDescriptor(ends[0]), extensionSide());
        connection->setInvalidationHandler([this] { invalidated.set_value(); });
        connection->setExportedObject([](IncomingCall, Reply reply) { reply.send({Value::text("handled")}); },
                                      std::set<std::string>{"WallpaperIDXPC"});
        connection->resume();
    }
    // A message is the four-item list [kind, serial, name, arguments]; descriptors travel with the
    // frame.
    void sendMessage(std::uint32_t kind, std::int64_t serial, std::string name, List arguments,
                     std::span<const int> descriptors = {}) {
        const EncodedValue encoded = valueCodec::encode(Value::list(
            {Value::unsigned32(kind), Value::signed64(serial), Value::text(std::move(name)), Value::list(std::move(arguments))}));
        frames::send(socket.get(), encoded.bytes, descriptors);
    }
    // Kind 0, serial 0, naming the agent protocol; the "no hello first" case shows a call sent
    // before it ends the connection.
    void hello() { sendMessage(0, 0, "hello", {Value::text(std::string(agentProtocolName))}); }
    // Writes bytes without any framing, so a case can send a bare length or a frame cut short.
    void raw(std::vector<std::uint8_t> bytes) { ASSERT_EQ(::write(socket.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // Returns nullopt when no frame can be received, such as after the connection has closed.
    std::optional<Value> readMessage() {
        auto frame = frames::receive(socket.get());
        if (!frame) return std::nullopt;
        return valueCodec::decode(frame->bytes, frame->descriptors);
    }
};

// Four bytes of `length`, least significant first: 100 gives {100, 0, 0, 0}.
std::vector<std::uint8_t> header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// Each case must fail the waiting call with a reason other than replyDropped, run the invalidation
// handler, and log "connection ended".
TEST(KitConnectionHostile, HostileFramesEndTheConnectionWithATransportError) {
    const std::vector<std::pair<std::string, std::function<void(RawPeer&)>>> cases{
        {"huge length", [](RawPeer& peer) { peer.hello(); peer.raw(header(0xFFFFFFF0u)); }},
        {"cut frame", [](RawPeer& peer) {
             peer.hello();
             auto bytes = header(100);
             // The header announces 100 bytes, but only ten bytes of 9 follow (14 in all); the
             // shutdown then closes the stream with 90 still missing.
             bytes.resize(14, 9);
             peer.raw(bytes);
             ::shutdown(peer.socket.get(), SHUT_WR);
         }},
        {"deep nesting", [](RawPeer& peer) {
             peer.hello();
             std::vector<std::uint8_t> deep;
             // 100,000 copies of one two-byte pair and a closing pair: a single frame of 200,002
             // bytes.
             for (int i = 0; i < 100'000; ++i) deep.insert(deep.end(), {12, 1});
             deep.insert(deep.end(), {0, 1});
             auto bytes = header(static_cast<std::uint32_t>(deep.size()));
             bytes.insert(bytes.end(), deep.begin(), deep.end());
             peer.raw(bytes);
         }},
        {"many descriptors", [](RawPeer& peer) {
             peer.hello();
             std::vector<int> files;
             for (int i = 0; i < 40; ++i) files.push_back(STDIN_FILENO);
             FrameLimits roomy;
             // Raising the sender's own limit to 64 lets frames::send pass 40 copies of stdin; the
             // receiving connection must end on them.
             roomy.maximumDescriptors = 64;
             const EncodedValue encoded = valueCodec::encode(Value::list({}));
             frames::send(peer.socket.get(), encoded.bytes, files, roomy);
         }},
        {"no hello first", [](RawPeer& peer) { peer.sendMessage(1, 1, "call", {}); }},
        {"not a message", [](RawPeer& peer) {
             peer.hello();
             // A well-formed frame whose value is text rather than the four-item message list.
             const EncodedValue encoded = valueCodec::encode(Value::text("hi"));
             frames::send(peer.socket.get(), encoded.bytes, {});
         }},
    };
    for (const auto& [name, attack] : cases) {
        SCOPED_TRACE(name);
        // A fresh capture and peer per case, so one case's ended connection and log lines cannot
        // satisfy the next.
        platform::LogCapture capture;
        RawPeer peer;
        Outcome pending;
        // Made before the attack, so its failure shows that a waiting call ends along with the
        // connection.
        peer.connection->call("invalidateSnapshotsWithReply:", {}, pending.handler());
        attack(peer);
        const CallResult result = pending.future.get();
        ASSERT_FALSE(result.ok());
        // replyDropped would mean a handler forgot to answer; here the end must come from the
        // transport.
        EXPECT_NE(result.error().reason(), Reason::replyDropped);
        peer.invalidated.get_future().get();
        EXPECT_FALSE(peer.connection->isValid());
        EXPECT_TRUE(logged(capture, "connection ended"));
    }
}

TEST(KitConnectionHostile, AnObjectOfAClassOutsideTheAllowedSetIsRefusedBeforeAnyHandler) {
    RawPeer peer;
    peer.hello();
    (void)peer.readMessage();  // the connection's own hello
    // Its class is outside RawPeer's allowed set {"WallpaperIDXPC"}.
    const Value stranger =
        Value::object(Object{ObjectStyle::classInstance, "NSTask", "NSTask", {}});
    // Deep inside an allowed object and a list, the stranger is still found.
    const Value wrapped = Value::object(Object{ObjectStyle::classInstance, "WallpaperIDXPC", "",
                                               {{"inner", Value::list({Value::some(stranger)})}}});
    // The answer keeps serial 7, with kind 4 and "refused" instead of the handler's "handled", so
    // the handler never ran.
    peer.sendMessage(1, 7, "acquireWithId:request:reply:", {wrapped, Value::none()});
    const Value refused = *peer.readMessage();
    EXPECT_EQ(refused.asList()->at(0), Value::unsigned32(4));
    EXPECT_EQ(refused.asList()->at(1), Value::signed64(7));
    EXPECT_EQ(refused.asList()->at(2), Value::text("refused"));

    // Allowed classes and structures of any name pass.
    const Value fine = Value::object(Object{ObjectStyle::classInstance, "WallpaperIDXPC", "",
                                            {{"s", Value::object(Object{ObjectStyle::structure, "Anything", "", {}})}}});
    // Only class instances are checked against the set: a structure named "Anything" inside an
    // allowed object passes, and the handler's kind-3 reply comes back.
    peer.sendMessage(1, 8, "acquireWithId:request:reply:", {fine, Value::none()});
    const Value handled = *peer.readMessage();
    EXPECT_EQ(handled.asList()->at(0), Value::unsigned32(3));
    EXPECT_EQ(handled.asList()->at(3), Value::list({Value::text("handled")}));
}

TEST(KitConnectionInterface, EachArgumentDecodesAgainstTheClassesOfItsSlot) {
    Interface interface = Interface::withProtocol(extensionProtocolName);
    // The second setClasses for the same operation, index and flag replaces the first, while flag
    // true makes a separate slot, leaving two.
    interface.setClasses({"WallpaperChoiceIDXPC"}, "acquireWithId:request:reply:", 0, false);
    interface.setClasses({"WallpaperIDXPC"}, "acquireWithId:request:reply:", 0, false);  // replaces
    interface.setClasses({"WallpaperCreationRequestXPC"}, "acquireWithId:request:reply:", 0, true);
    ASSERT_EQ(interface.slots().size(), 2U);
    EXPECT_EQ(*interface.classes("acquireWithId:request:reply:", 0, false), std::set<std::string>{"WallpaperIDXPC"});
    // Slots an operation does not have, and protocols there are not.
    EXPECT_THROW(interface.setClasses({}, "acquireWithId:request:reply:", 2, false), std::invalid_argument);
    EXPECT_THROW(interface.setClasses({}, "updateWithId:request:reply:", 1, true), std::invalid_argument);
    EXPECT_THROW(interface.setClasses({}, "pingWithId:", 0, false), std::invalid_argument);
    EXPECT_THROW(Interface::withProtocol("NSObject"), std::invalid_argument);
    EXPECT_NO_THROW(Interface::withProtocol(agentProtocolName).setClasses({}, "pingWithId:", 0, false));

    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    extension->setExportedObject([](IncomingCall, Reply reply) { reply.send({Value::text("handled")}); }, allowed());
    // The interface narrows allowed() per argument: a class passes only in a slot that lists it.
    extension->setExportedInterface(interface);
    agent->resume();
    extension->resume();
    const Value id = surfaceID();
    const Value request = Value::object(Object{ObjectStyle::classInstance, "WallpaperCreationRequestXPC", "", {}});
    struct Case {
        const char* name;
        List arguments;
        bool handled;
    };
    // Each refused case must fail with Reason::refused rather than reach the handler.
    const Case cases[] = {
        {"each object in its own slot, or none", {id, Value::none()}, true},
        {"plain values in a slot without classes", {id, Value::text("request")}, true},
        {"a class of the other slot", {request, Value::none()}, false},
        {"any class in a slot without classes", {id, request}, false},
    };
    for (const Case& c : cases) {
        const CallResult result = agent->callAndWait("acquireWithId:request:reply:", c.arguments);
        EXPECT_EQ(result.ok(), c.handled) << c.name;
        if (!result.ok()) EXPECT_EQ(result.error().reason(), Reason::refused) << c.name;
    }
}

TEST(KitConnectionHostile, AReplyToNoWaitingCallIsAFaultThatKeepsTheConnection) {
    RawPeer peer;
    std::promise<std::string> fault;
    peer.connection->setProtocolFaultHandler([&](const std::string& text) { fault.set_value(text); });
    peer.hello();
    (void)peer.readMessage();
    Outcome pending;
    peer.connection->call("invalidateSnapshotsWithReply:", {}, pending.handler());
    // Reads the connection's hello, then its outgoing call, to learn the serial it must answer.
    const Value call = *peer.readMessage();
    const std::int64_t serial = *call.asList()->at(1).asSigned64();
    peer.sendMessage(3, serial, "invalidateSnapshotsWithReply:", {Value::none()});
    // The same reply again: the first completes the pending call, this one finds no call waiting
    // and goes to the fault handler.
    peer.sendMessage(3, serial, "invalidateSnapshotsWithReply:", {Value::none()});
    EXPECT_TRUE(pending.future.get().ok());
    EXPECT_THAT(fault.get_future().get(), HasSubstr("not waiting"));
    // A stray reply is reported as a fault but does not end the connection.
    EXPECT_TRUE(peer.connection->isValid());
}

TEST(KitConnectionHello, TheHelloSaysWhatThePeerServesAndTheKernelSaysWhoItIs) {
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    // Answered straight after pair, before any resume, so the hellos have already been exchanged.
    EXPECT_TRUE(extension->remoteServes(std::string(agentProtocolName)));
    EXPECT_FALSE(extension->remoteServes(std::string(extensionProtocolName)));
    EXPECT_TRUE(agent->remoteServes(std::string(extensionProtocolName)));
    EXPECT_NE(AgentProxy::of(extension), nullptr);
    EXPECT_EQ(AgentProxy::of(agent), nullptr);

    // Both ends live in this process, so the kernel-reported pid, uid and executable are the
    // test's own.
    const auto& peer = extension->peerCredentials();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->executable, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(peer->isSameProcessRunning());

    // Options with no protocol give no agent proxy.
    auto [plain, other] = Connection::pair(ConnectionOptions{}, ConnectionOptions{});
    EXPECT_EQ(AgentProxy::of(plain), nullptr);
}

// An exported object that answers a few operations and forgets the rest.
class Handler : public WallpaperExtensionXPCProtocol {
public:
    // 42 for a present id and an absent request.
    void acquire(Object id, Object request, ObjectReply reply) override {
        // Replies 42 only for a present id and an absent request, otherwise 0.
        reply(Value::unsigned32(id && !request ? 42 : 0));
    }
    // Always replies with one fixed error of code 3.
    void update(Object, Object, ErrorReply reply) override { reply(Error{"SkyloomExtension", 3, std::nullopt}); }
    // Empty overrides never call their reply, so those operations come back as replyDropped in the
    // loop below.
    void invalidate(Object, ErrorReply) override {}
    void snapshot(Object, ObjectReply) override {}
    void provideSettingsViewModels(Object, ObjectReply) override {}
    void addChoiceRequest(Object, Object, ObjectReply) override {}
    void removeChoiceRequest(Object, ErrorReply) override {}
    void selectedChoicesDidChange(Object, ErrorReply) override {}
    void invokeContextMenuAction(Object, Object, ErrorReply) override {}
    void isChoiceDownloaded(Object, BooleanReply reply) override { reply(true); }
    void download(Object, ErrorReply) override {}
    void pauseDownload(Object, ErrorReply) override {}
    void cancelDownload(Object, ErrorReply) override {}
    void resumeDownload(Object, ErrorReply) override {}
    void removeDownload(Object, ErrorReply) override {}
    void migrateSelectedChoice(Object, ObjectReply) override {}
    void migrate(Object, Object, ErrorReply) override {}
    void skipShuffledContent(Object, ErrorReply) override {}
    void canSkipShuffledContent(Object, BooleanReply) override {}
    void handleDebugRequest(Object, ObjectReply) override {}
    void handleNotification(Object, ErrorReply) override {}
};

TEST(KitConnectionProtocol, CallsReachTheirOperationAndRepliesKeepTheBlockShape) {
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    const auto handler = std::make_shared<Handler>();
    extension->setExportedObject(exportedObject(handler), allowed());
    extension->resume();
    agent->resume();

    const CallResult acquired = agent->callAndWait("acquireWithId:request:reply:", {surfaceID(), Value::none()});
    ASSERT_TRUE(acquired.ok());
    // A reply carries the value, or none, followed by an optional error: here some(42) and none.
    EXPECT_EQ(acquired.arguments(), (List{Value::some(Value::unsigned32(42)), Value::none()}));
    const CallResult updated = agent->callAndWait("updateWithId:request:reply:", {Value::none(), Value::none()});
    EXPECT_EQ(updated.arguments(), List{Value::some(Value::error(Error{"SkyloomExtension", 3, std::nullopt}))});
    EXPECT_EQ(agent->callAndWait("isChoiceDownloadedWith:reply:", {Value::none()}).arguments(),
              (List{Value::boolean(true), Value::none()}));
    // Every one of the 21 operations reaches the object: those it forgets come back dropped.
    for (const Operation& operation : extensionOperations) {
        SCOPED_TRACE(std::string(operation.selector));
        // Each operation gets as many none arguments as it declares; acquire, update and
        // isChoiceDownloaded answer, the rest must come back dropped.
        const CallResult result = agent->callAndWait(std::string(operation.selector),
                                                     List(operation.argumentCount, Value::none()));
        if (!result.ok()) EXPECT_EQ(result.error().reason(), Reason::replyDropped);
    }
    // Unknown operations and wrong argument counts are refused.
    EXPECT_EQ(agent->callAndWait("launchMissiles:reply:", {}).error().reason(), Reason::refused);
    // A known operation called with the wrong argument count is refused like an unknown one.
    EXPECT_EQ(agent->callAndWait("invalidateWithId:reply:", {}).error().reason(), Reason::refused);
    // Pin the table sizes, so an added or removed operation or class shows up here.
    EXPECT_EQ(extensionOperations.size(), 21u);
    EXPECT_EQ(frameworkClassNames.size(), 15u);
}

}  // namespace
}  // namespace vividra::kit
