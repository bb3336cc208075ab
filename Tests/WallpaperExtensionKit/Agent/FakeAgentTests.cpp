// The fake agent's session over a socket pair with an extension end in this process:
// handlers that answer, forget or answer twice reach it as exactly one reply each (a
// forgotten one is its fault), its two operations answer as the test sets, and an
// extension waiting on the agent learns at once that the agent went. The request
// builders give the shapes the extension reads.

#include <sys/socket.h>

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Logging/Log.hpp"
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

namespace vividra::kit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The extension's end of a socket pair, exporting whatever the test gives it.
struct Pair {
    // The fake agent's session on one end of the pair; its calls reach whatever the extension end
    // exports.
    std::shared_ptr<AgentSession> agent;
    // The extension's end, which either serves the agent's calls through an exported handler or,
    // through an AgentProxy, calls the agent.
    std::shared_ptr<Connection> extension;

    // With no handler, nothing is exported, and the pair only carries calls from the extension to
    // the agent.
    explicit Pair(Connection::ExportedObject exported = nullptr) {
        int ends[2];
        // SOCK_CLOEXEC keeps both ends from being inherited across an exec by processes this test
        // program launches.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // ends[1] becomes the extension's connection, and ends[0] the agent's session.
        extension = Connection::open(platform::FileDescriptor(ends[1]),
                                     ConnectionOptions{{std::string(extensionProtocolName)}, "extension", {}, {}});
        // The class predicate accepts every name, so no argument the agent sends is refused for
        // its class here.
        if (exported) extension->setExportedObject(std::move(exported), allowedClassSet([](std::string_view) { return true; }));
        // The handler is in place before the connection resumes, so calls that arrive find it.
        extension->resume();
        agent = std::make_shared<AgentSession>(platform::FileDescriptor(ends[0]));
    }
};

// Each of the four calls gets exactly one reply: answered, forgotten (a dropped-reply error plus
// one fault), answered twice (first answer wins), and a last answered call.
TEST(FakeAgentSession, AnsweredForgottenAndTwiceAnsweredCallsEachReachTheAgentAsOneReply) {
    // Captures log output while the handler forgets one reply and doubles another.
    platform::LogCapture quiet;
    // A fresh ObjectReply wraps each call's reply; the handler answers acquire once, snapshot
    // twice, and any other selector never.
    Pair pair([](IncomingCall call, Reply reply) {
        const ObjectReply answer(reply);
        if (call.selector == "acquireWithId:request:reply:") answer(Value::unsigned32(1));
        if (call.selector == "snapshotWithId:reply:") {
            answer(Value::unsigned32(2));
            // This second answer never reaches the agent: the reply checked below still carries 2.
            answer(Value::unsigned32(3));
        }
        // handleDebugRequestFor:reply: is forgotten.
    });
    // The same fixed surface ID is used for every call that needs one.
    const Value id = agentRequests::surfaceID(*Uuid::parse("6F1C2A44-1D7B-4C55-9E3A-2B1F0C9D8E7A"));
    const CallResult acquired = pair.agent->call("acquireWithId:request:reply:", {id, Value::none()});
    // The handler returns without answering, so the agent gets a replyDropped error and records a
    // fault.
    const CallResult forgotten = pair.agent->call("handleDebugRequestFor:reply:", {agentRequests::debugRequest("x")});
    const CallResult twice = pair.agent->call("snapshotWithId:reply:", {id});
    // A last call proves that nothing else is still on its way.
    ASSERT_TRUE(pair.agent->call("acquireWithId:request:reply:", {id, Value::none()}).ok());

    // The reply's arguments are the answered object wrapped as some, then an empty second slot.
    EXPECT_EQ(acquired.arguments(), (List{Value::some(Value::unsigned32(1)), Value::none()}));
    EXPECT_EQ(forgotten.error().reason(), TransportError::Reason::replyDropped);
    EXPECT_EQ(twice.arguments(), (List{Value::some(Value::unsigned32(2)), Value::none()}));
    // Four calls, four replies: the forgotten call still counts once, and the doubled answer adds
    // none.
    EXPECT_EQ(pair.agent->replies().size(), 4u);
    // Only the forgotten call is a fault; answering twice is not one.
    EXPECT_THAT(pair.agent->faults(), ElementsAre(HasSubstr("no reply to handleDebugRequestFor:reply:")));
}

// Drives the agent's two operations through the extension's proxy, setting the agent's answer
// before each step: default reply, error, delay then release, a pushed payload, and silence ended
// by closing.
TEST(FakeAgentSession, TheAgentAnswersWithAReplyAnErrorADelayOrSilence) {
    Pair pair;
    // Wraps the extension's connection so that the agent's operations can be called as methods.
    const auto proxy = AgentProxy::of(pair.extension);
    ASSERT_NE(proxy, nullptr);
    // Each call makes its own promise held by a shared_ptr, since the callback may run after this
    // lambda has returned.
    const auto invalidate = [&] {
        auto promise = std::make_shared<std::promise<std::optional<Error>>>();
        proxy->invalidateSnapshots([promise](std::optional<Error> error) { promise->set_value(std::move(error)); });
        return promise->get_future();
    };

    // With no answer set, the agent replies without an error.
    EXPECT_EQ(invalidate().get(), std::nullopt);

    const Error declined{"WallpaperAgent", 7, "No snapshots here."};
    // The answer set for a selector stays until it is set again; the agent's error comes back to
    // the extension unchanged.
    pair.agent->setAnswer("invalidateSnapshotsWithReply:", {AgentAnswer::Mode::error, declined});
    EXPECT_EQ(invalidate().get(), declined);

    // Delay holds the reply until releaseDelayed is called.
    pair.agent->setAnswer("invalidateSnapshotsWithReply:", {AgentAnswer::Mode::delay, {}});
    auto delayed = invalidate();
    // Counts every call to this selector so far, two before this one, so 3 means this call has
    // reached the agent.
    pair.agent->waitForCalls("invalidateSnapshotsWithReply:", 3);
    // A zero wait only checks whether the reply has come yet.
    EXPECT_EQ(delayed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    pair.agent->releaseDelayed();
    EXPECT_EQ(delayed.get(), std::nullopt);

    // A local promise is enough here, because the get below runs before it goes out of scope.
    std::promise<std::optional<Error>> viewModels;
    proxy->updateSettingsViewModels(Value::bytes({1, 2}),
                                    [&](std::optional<Error> error) { viewModels.set_value(std::move(error)); });
    EXPECT_EQ(viewModels.get_future().get(), std::nullopt);
    // The agent records the call's arguments; the payload arrives wrapped as some.
    const auto pushed = pair.agent->waitForCalls("updateSettingsViewModels:reply:", 1);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].arguments, List{Value::some(Value::bytes({1, 2}))});

    // Silence: the extension waits until the agent goes, then learns it at once.
    pair.agent->setAnswer("invalidateSnapshotsWithReply:", {AgentAnswer::Mode::silence, {}});
    // Silence means no reply is ever sent; this is the fourth call to the selector.
    auto silent = invalidate();
    pair.agent->waitForCalls("invalidateSnapshotsWithReply:", 4);
    EXPECT_EQ(silent.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Closing the agent's end fails the pending reply at once, with an error from the kit's domain
    // rather than the agent's.
    pair.agent->close();
    const std::optional<Error> ended = silent.get();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->domain, "WallpaperExtensionKit");
    // Neither silence nor closing the session counts as a fault.
    EXPECT_THAT(pair.agent->faults(), IsEmpty());
}

// Reads by label through the first child of each level, as a reader of the requests does.
const Value* path(const Value& value, std::initializer_list<std::string_view> labels) {
    const Value* current = &value;
    for (const std::string_view label : labels) {
        // A level that is not an object ends the walk with nullptr.
        const Object* object = current->asObject();
        if (object == nullptr) return nullptr;
        // A missing label also yields nullptr, which the tests use to check that a child was left
        // out.
        current = object->field(label);
        if (current == nullptr) return nullptr;
    }
    return current;
}

// Builds each request kind and reads it back by label, checking which children are present, which
// are left out, and what they hold.
TEST(FakeAgentRequests, RequestsHaveTheShapesTheExtensionReads) {
    test::TempDir home;
    // Points the cache root at the temporary folder, so the request's cacheDirectory can be
    // compared with a known path.
    const test::ScopedEnvironment cache("XDG_CACHE_HOME");
    cache.set((home / "cache").string());
    // The builder fills in a destination of 2560×1440 at scale 2.0, as checked below; only the
    // display ID is set here.
    agentRequests::Creation creation = agentRequests::Creation::forChoice("skyloom-desktop");
    creation.destination->directDisplayID = 69'733'248u;
    creation.isPreview = true;
    // Turns into one option entry: key "shuffleFrequency", case "picker", with an object whose id
    // is "oneHour".
    creation.shuffleFrequency = "oneHour";
    const Value request = agentRequests::creationRequest(creation);

    EXPECT_EQ(request.asObject()->className, "WallpaperCreationRequestXPC");
    EXPECT_EQ(*path(request, {"request", "destination", "size"}), Value::size(2560, 1440));
    EXPECT_EQ(*path(request, {"request", "destination", "scaleFactor"}), Value::real(2.0));
    EXPECT_EQ(*path(request, {"request", "destination", "directDisplayID"}), Value::unsigned32(69'733'248u));
    EXPECT_EQ(*path(request, {"request", "isPreview"}), Value::boolean(true));
    // The configuration holds the identifier's characters as bytes.
    EXPECT_EQ(*path(request, {"request", "descriptor", "configuration"}),
              Value::bytes(Bytes{'s', 'k', 'y', 'l', 'o', 'o', 'm', '-', 'd', 'e', 's', 'k', 't', 'o', 'p'}));
    EXPECT_THAT(request.asObject()->description, HasSubstr("identifier: \"skyloom-desktop\""));
    // The path is the cache root, then WallpaperAgent, then the extension's folder name.
    EXPECT_EQ(path(request, {"request", "cacheDirectory"})->asUrl()->path(),
              (home / "cache" / "WallpaperAgent" / "vov.azizid.Adarevo.extension").string());
    const Value* values = path(request, {"request", "optionValues", "values"});
    ASSERT_NE(values, nullptr);
    // The single option set above is the dictionary's first entry.
    const DictionaryEntry& entry = values->asDictionary()->at(0);
    EXPECT_EQ(*entry.key, Value::text("shuffleFrequency"));
    EXPECT_EQ(entry.value->asEnumeration()->caseName, "picker");
    // The payload is optional, so it takes two dereferences to reach the object.
    EXPECT_EQ(*(*entry.value->asEnumeration()->payload)->asObject()->field("id"), Value::text("oneHour"));

    // Without a destination or a configuration the children are left out altogether.
    agentRequests::Creation bare;
    // With the destination cleared and only an identifier given, the request has no destination
    // and no configuration.
    bare.destination.reset();
    bare.describedIdentifier = "abc";
    const Value plain = agentRequests::creationRequest(bare);
    EXPECT_EQ(path(plain, {"request", "destination"}), nullptr);
    EXPECT_EQ(path(plain, {"request", "descriptor", "configuration"}), nullptr);
    EXPECT_THAT(plain.asObject()->description, HasSubstr("identifier: \"abc\""));

    const Uuid uuid = *Uuid::parse("6F1C2A44-1D7B-4C55-9E3A-2B1F0C9D8E7A");
    // A surface ID nests the UUID under id, surface and uuid.
    EXPECT_EQ(*path(agentRequests::surfaceID(uuid), {"id", "surface", "uuid"}), Value::uuid(uuid));

    // Only the presentation mode is given; the two absent fields are left out rather than written
    // as empty.
    const Value update = agentRequests::updateRequest({"locked", std::nullopt, std::nullopt});
    EXPECT_EQ(*path(update, {"request", "presentationMode"}), Value::enumeration("locked"));
    EXPECT_EQ(path(update, {"request", "activityState"}), nullptr);

    const Value ids = agentRequests::choiceIDs({"a", "b"});
    // One field per identifier, in the order given, so fields[1] is "b".
    ASSERT_EQ(ids.asObject()->fields.size(), 2u);
    EXPECT_EQ(ids.asObject()->fields[1].value->asObject()->description, "WallpaperChoiceID(identifier: \"b\")");
    // The identifier text goes into the description as given.
    EXPECT_THAT(agentRequests::choiceRequest("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C").asObject()->description,
                HasSubstr("identifier: \"1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C\""));
}

}  // namespace
}  // namespace vividra::kit
