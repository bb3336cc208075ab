// Peers that stop reading: sends never wait for them, what waits for one peer holds up
// nobody else and arrives whole and in order once it reads again, and a peer that lets
// more than its bound pile up is closed. Also the memory one hostile frame may take.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Transport/Connection.hpp"
#include "WallpaperExtensionKit/Transport/TestConnections.hpp"

namespace vividra::kit {
namespace {

using Reason = TransportError::Reason;

using connectionTest::agentSide;
using connectionTest::allowed;
using connectionTest::extensionSide;

// The raw end of a socket pair whose other end is a connection: it reads only when told.
struct StalledPeer {
    platform::FileDescriptor socket;
    std::shared_ptr<Connection> connection;
    std::promise<void> ended;

    explicit StalledPeer(ConnectionOptions options) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        socket = platform::FileDescriptor(ends[1]);
        connection = Connection::open(platform::FileDescriptor(ends[0]), std::move(options));
        connection->setInvalidationHandler([this] { ended.set_value(); });
    }
    ~StalledPeer() { connection->invalidateAndWait(); }

    void send(std::uint32_t kind, std::int64_t serial, std::string name, List arguments) const {
        const EncodedValue encoded = valueCodec::encode(Value::list({Value::unsigned32(kind), Value::signed64(serial),
                                                                     Value::text(std::move(name)),
                                                                     Value::list(std::move(arguments))}));
        frames::send(socket.get(), encoded.bytes, {});
    }
    // The next message, with the descriptors that came with it.
    std::pair<List, std::vector<Descriptor>> read() const {
        auto frame = frames::receive(socket.get());
        EXPECT_TRUE(frame);
        if (!frame) return {};
        const Value message = valueCodec::decode(frame->bytes, frame->descriptors);
        return {*message.asList(), frame->descriptors};
    }
};

Value payload(std::size_t bytes, std::uint8_t fill) { return Value::bytes(Bytes(bytes, fill)); }

// Sixty-four one-way calls of 256 KiB (16 MiB, many times what the socket holds) go out
// without waiting while the peer reads nothing; a second connection is answered meanwhile;
// then the peer reads every frame whole and in order, the descriptor of the last included.
TEST(ConnectionBackpressure, SendsNeverWaitForAPeerThatStopsReadingAndArriveWholeLater) {
    StalledPeer stalled(extensionSide());
    stalled.connection->resume();
    constexpr int calls = 64;
    for (int i = 0; i < calls; ++i) {
        stalled.connection->callOneWay("surfaceFrame:", {Value::unsigned32(static_cast<std::uint32_t>(i)),
                                                         payload(256 << 10, static_cast<std::uint8_t>(i))});
    }
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    platform::FileDescriptor readEnd(pipe[0]);
    stalled.connection->callOneWay("surfaceBuffers:", {Value::descriptor(Descriptor::adopt(pipe[1]))});
    EXPECT_TRUE(stalled.connection->isValid());

    // Another connection is not held up by the stalled one.
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    extension->setExportedObject([](IncomingCall, Reply reply) { reply.send({Value::text("answered")}); }, allowed());
    agent->resume();
    extension->resume();
    const CallResult answered = agent->callAndWait("ping", {});
    ASSERT_TRUE(answered.ok());

    // The stalled peer reads again: the hello, then every call in order and whole.
    EXPECT_EQ(*stalled.read().first[2].asText(), "hello");
    for (int i = 0; i < calls; ++i) {
        const auto [message, descriptors] = stalled.read();
        ASSERT_EQ(message.size(), 4U);
        const List& arguments = *message[3].asList();
        ASSERT_EQ(arguments.size(), 2U);
        EXPECT_EQ(arguments[0].asUnsigned32(), static_cast<std::uint32_t>(i));
        EXPECT_EQ(*arguments[1].asBytes(), Bytes(256 << 10, static_cast<std::uint8_t>(i)));
    }
    const auto [last, descriptors] = stalled.read();
    ASSERT_EQ(descriptors.size(), 1U);
    ASSERT_EQ(::write(descriptors[0].get(), "x", 1), 1);  // the pipe's write end travelled
    char byte = 0;
    ASSERT_EQ(::read(readEnd.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

// Replies from one shared worker (as the extension's lifecycle queue answers every agent
// connection): a peer that calls and never reads its replies never makes the worker wait,
// so another connection's call is still answered; the unread replies arrive afterwards.
TEST(ConnectionBackpressure, UnreadRepliesToOnePeerNeverHoldTheWorkerThatAnswersAnother) {
    std::mutex worker;  // held while a reply is sent, as one queue answers one call at a time
    const auto answer = [&worker](IncomingCall, Reply reply) {
        const std::lock_guard lock(worker);
        reply.send({payload(512 << 10, 7)});
    };
    StalledPeer stalled(extensionSide());
    stalled.connection->setExportedObject(answer, allowed());
    stalled.connection->resume();
    stalled.send(0, 0, "hello", {Value::text(std::string(agentProtocolName))});
    constexpr int calls = 32;  // 16 MiB of replies left unread
    for (int i = 1; i <= calls; ++i) stalled.send(1, i, "fetch", {});

    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    extension->setExportedObject(answer, allowed());
    agent->resume();
    extension->resume();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(agent->callAndWait("fetch", {}).ok());

    EXPECT_EQ(*stalled.read().first[2].asText(), "hello");
    for (int i = 1; i <= calls; ++i) {
        const List message = stalled.read().first;
        EXPECT_EQ(message[0].asUnsigned32(), 3U);  // a reply
        EXPECT_EQ(message[1].asSigned64(), i);
    }
}

// Past its bound the connection to the stalled peer ends: its waiting call fails, its
// invalidation handler runs, and a send after that fails at once.
TEST(ConnectionBackpressure, APeerOverItsBoundIsClosed) {
    ConnectionOptions bounded = extensionSide();
    bounded.maximumQueuedBytes = 4 << 20;
    StalledPeer stalled(bounded);
    stalled.connection->resume();
    std::promise<CallResult> waiting;
    stalled.connection->call("invalidateSnapshotsWithReply:", {},
                             [&waiting](CallResult result) { waiting.set_value(std::move(result)); });

    std::optional<TransportError> refused;
    for (int i = 0; i < 1000 && !refused; ++i) {
        try {
            stalled.connection->callOneWay("surfaceFrame:", {payload(256 << 10, 1)});
        } catch (const TransportError& error) {
            refused = error;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason(), Reason::limitExceeded);
    EXPECT_FALSE(stalled.connection->isValid());
    const CallResult failed = waiting.get_future().get();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().reason(), Reason::limitExceeded);
    stalled.ended.get_future().wait();
    EXPECT_THROW(stalled.connection->callOneWay("surfaceFrame:", {}), TransportError);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The process's address space now, in bytes.
std::size_t addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// 16 MiB of lists nested sixty deep, each announcing as many items as the bytes after it
// could hold: the counts pass the bytes check, and a reader that reserved room for them
// would ask for tens of GiB.
std::vector<std::uint8_t> nestedCounts() {
    constexpr std::size_t total = 16u << 20;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (int level = 0; level < 60; ++level) {
        const auto items = static_cast<std::uint32_t>((total - bytes.size() - 5) / 2);
        bytes.push_back(static_cast<std::uint8_t>(Value::Kind::list));
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(items >> (8 * i)));
    }
    while (bytes.size() < total) bytes.insert(bytes.end(), {0, 1});
    bytes.resize(total);
    return bytes;
}

// A stranger's first frame under an address-space limit 512 MiB above what the process
// holds: refused as beyond the bounds, by the codec and by a connection that receives it
// before any hello (which ends, without taking the process along).
bool hostileFrameIsRefusedWithin512MiB() {
    const std::vector<std::uint8_t> hostile = nestedCounts();
    std::promise<void> strangerEnded;  // before the connections, which outlive their handlers' use
    auto [agent, extension] = Connection::pair(agentSide(), extensionSide());
    extension->resume();
    const rlimit limit{addressSpace() + (std::size_t{512} << 20), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
    try {
        (void)valueCodec::decode(hostile);
        return false;
    } catch (const TransportError& error) {
        if (error.reason() != Reason::limitExceeded) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    platform::FileDescriptor stranger(ends[1]);
    auto receiving = Connection::open(platform::FileDescriptor(ends[0]), extensionSide());
    receiving->setInvalidationHandler([&strangerEnded] { strangerEnded.set_value(); });
    receiving->resume();
    frames::send(stranger.get(), hostile, {});
    strangerEnded.get_future().wait();
    return !receiving->isValid() && extension->isValid();
}

TEST(ConnectionBackpressureMemory, AHostileFrameIsRefusedBeforeItCanExhaustTheAddressSpace) {
    if (sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(hostileFrameIsRefusedWithin512MiB() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The bound on reserved room never refuses a value within the limits: a tree of exactly
// `maximumValues` values reads, one more value does not.
TEST(ConnectionBackpressureMemory, NestedCountsAreRefusedOnlyBeyondTheValueBound) {
    CodecLimits limits;
    limits.maximumValues = 7;
    // [[true, true, true], [true]]: seven values.
    const Value tree = Value::list({Value::list({Value::boolean(true), Value::boolean(true), Value::boolean(true)}),
                                    Value::list({Value::boolean(true)})});
    const EncodedValue encoded = valueCodec::encode(tree);
    EXPECT_EQ(valueCodec::decode(encoded.bytes, {}, limits), tree);
    limits.maximumValues = 6;
    try {
        (void)valueCodec::decode(encoded.bytes, {}, limits);
        ADD_FAILURE() << "decoded";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.reason(), Reason::limitExceeded);
    }
    // Every nested count is held to what the containers around it have announced.
    try {
        (void)valueCodec::decode(nestedCounts());
        ADD_FAILURE() << "decoded";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.reason(), Reason::limitExceeded);
    }
}

}  // namespace
}  // namespace vividra::kit
