// The request handler over a socket pair with the fake agent: every one of the 21 requests
// gets exactly one reply and marks the connection served only when the table says so;
// queue bodies wait for the lifecycle queue while inline and task requests do not; the
// served mark ends a run of empty connections; the agent proxy is kept under its lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "SkyloomExtension/Host/HandlerFixture.hpp"

namespace vividra::extension {
namespace {

using handlerTest::HandlerFixture;
using handlerTest::Link;
using ::testing::IsEmpty;
using Runs = WallpaperXPCHandler::Runs;

// A fixed surface UUID used in every request's arguments.
const kit::Uuid surface = *kit::Uuid::parse("6F1C2A44-1D7B-4C55-9E3A-2B1F0C9D8E7A");

// Arguments shaped as the agent's for each of the 21 operations.
kit::List argumentsFor(std::string_view selector) {
    namespace requests = kit::agentRequests;
    const kit::Value id = requests::surfaceID(surface);
    // Each branch builds the arguments its selector needs, and any other selector gets the surface
    // id alone.
    if (selector == "acquireWithId:request:reply:") {
        return {id, requests::creationRequest(requests::Creation::forChoice("skyloom-desktop"))};
    }
    if (selector == "updateWithId:request:reply:") return {id, requests::updateRequest({})};
    if (selector == "provideSettingsViewModelsWithContentTypes:reply:") return {requests::contentTypes()};
    if (selector == "addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:") {
        // The second argument, for the process, is none.
        return {requests::choiceRequest("X"), kit::Value::none()};
    }
    if (selector == "removeChoiceRequestWithChoiceRequest:reply:") return {requests::choiceRequest("X")};
    if (selector == "selectedChoicesDidChangeFor:reply:") return {requests::choiceIDs({"X"})};
    if (selector == "invokeContextMenuActionWithMenuItemID:groupItemID:reply:") {
        return {kit::Value::text("nothing"), kit::Value::none()};
    }
    if (selector == "migrateFrom:to:reply:") return {kit::Value::none(), kit::Value::none()};
    if (selector == "handleDebugRequestFor:reply:") return {requests::debugRequest("state")};
    if (selector == "handleNotificationWithNamed:reply:") return {kit::Value::text("note")};
    return {id};
}

// The handler's table lists every known operation once, in the same order, with where it runs and
// whether it marks the connection served.
TEST(WallpaperXPCHandler, TheTableHasEveryOperationOnceWithWhereItRunsAndWhetherItServes) {
    // The entries match the operation list one for one, and request() returns each entry when
    // looked up by its selector.
    ASSERT_EQ(WallpaperXPCHandler::requests.size(), kit::extensionOperations.size());
    std::set<std::string_view> served, queued, tasks;
    for (std::size_t i = 0; i < kit::extensionOperations.size(); ++i) {
        const auto& entry = WallpaperXPCHandler::requests[i];
        EXPECT_EQ(entry.selector, kit::extensionOperations[i].selector);
        EXPECT_EQ(WallpaperXPCHandler::request(entry.selector), &entry);
        if (entry.served) served.insert(entry.selector);
        if (entry.runs == Runs::queue) queued.insert(entry.selector);
        if (entry.runs == Runs::task) tasks.insert(entry.selector);
    }
    // Exactly five requests run on the lifecycle queue and two run as tasks.
    EXPECT_EQ(queued, (std::set<std::string_view>{"acquireWithId:request:reply:", "updateWithId:request:reply:",
                                                   "invalidateWithId:reply:",
                                                   "removeChoiceRequestWithChoiceRequest:reply:",
                                                   "selectedChoicesDidChangeFor:reply:"}));
    EXPECT_EQ(tasks, (std::set<std::string_view>{"snapshotWithId:reply:",
                                                 "provideSettingsViewModelsWithContentTypes:reply:"}));
    // The served requests are the queued and task ones, plus adding a choice request and skipping
    // shuffled content.
    std::set<std::string_view> expectedServed = queued;
    expectedServed.insert(tasks.begin(), tasks.end());
    expectedServed.insert("addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:");
    expectedServed.insert("skipShuffledContentWithId:reply:");
    EXPECT_EQ(served, expectedServed);
    // An unknown selector has no entry.
    EXPECT_EQ(WallpaperXPCHandler::request("pingWithId:"), nullptr);
}

TEST(WallpaperXPCHandler, ANewHandlerHasItsInitialFields) {
    // The new handler has no proxy, pid -1, no preview flag, no served mark, and the mode default.
    const auto fresh = WallpaperXPCHandler::make();  // no shared object is touched to make one
    EXPECT_EQ(fresh->agentProxy(), nullptr);
    EXPECT_EQ(fresh->connectionPID(), -1);
    EXPECT_FALSE(fresh->acquiredAsPreview());
    EXPECT_FALSE(fresh->didServeMethod());
    EXPECT_EQ(fresh->previousPresentationMode(), "default");
}

class WallpaperXPCHandlerTest : public HandlerFixture {};

// Each request gets a fresh connection, so its served mark reflects that request alone.
TEST_F(WallpaperXPCHandlerTest, EveryRequestRepliesOnceAndOnlyTheServedKindsMarkTheConnection) {
    platform::LogCapture quiet;
    for (const auto& entry : WallpaperXPCHandler::requests) {
        const std::string selector(entry.selector);
        Link& link = connect();
        const kit::CallResult result = link.call(selector, argumentsFor(selector));
        ASSERT_TRUE(result.ok()) << selector << ": " << result.error().what();
        const kit::ReplyShape shape = kit::findOperation(kit::extensionOperations, selector)->reply;
        // A reply shaped as an error alone carries one argument, and every other reply carries
        // two.
        EXPECT_EQ(result.arguments().size(), shape == kit::ReplyShape::error ? 1u : 2u) << selector;
        EXPECT_EQ(link.handler->didServeMethod(), entry.served) << selector;
        // A last call proves that no second reply is on its way.
        ASSERT_TRUE(link.call("pauseDownloadFor:reply:", {kit::Value::none()}).ok());
        EXPECT_EQ(link.agent->replies().size(), 2u) << selector;
        EXPECT_THAT(link.agent->faults(), IsEmpty()) << selector;
    }
}

// Queued bodies wait for the lifecycle queue, while inline and task requests answer at once.
TEST_F(WallpaperXPCHandlerTest, QueueBodiesWaitForTheLifecycleQueueWhileInlineAndTaskRequestsAnswer) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The lifecycle queue is blocked until release is set, so every queued body waits behind this
    // one.
    lifecycle.async([released] { released.wait(); });

    std::promise<kit::CallResult> updated;
    first.agent->callAsync("updateWithId:request:reply:", argumentsFor("updateWithId:request:reply:"),
                           [&](kit::CallResult result) { updated.set_value(std::move(result)); });
    Link& other = connect();
    std::promise<kit::CallResult> otherUpdated;
    other.agent->callAsync("updateWithId:request:reply:", argumentsFor("updateWithId:request:reply:"),
                           [&](kit::CallResult result) { otherUpdated.set_value(std::move(result)); });

    // Inline and task requests still answer while the queue is blocked.
    EXPECT_TRUE(call("isChoiceDownloadedWith:reply:", {kit::Value::text("X")}).ok()) << "inline: answered at once";
    EXPECT_TRUE(call("snapshotWithId:reply:", argumentsFor("snapshotWithId:reply:")).ok()) << "a task: not queued";
    // The other connection is marked served as soon as its update arrives, before its body runs.
    EXPECT_TRUE(test::eventually([&] { return other.handler->didServeMethod(); })) << "marked before the body runs";
    EXPECT_TRUE(handler->didServeMethod());
    auto pending = updated.get_future();
    // After 50 ms the first update's reply is still pending and nothing has logged it.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(lines("=== UPDATE (desktop pid -1) === mode: default, activity: active"), 0);

    // Unblocking runs both queued updates, and each logs one line with pid -1, since no pid was
    // set.
    release.set_value();
    EXPECT_TRUE(pending.get().ok());
    EXPECT_TRUE(otherUpdated.get_future().get().ok());
    EXPECT_EQ(lines("=== UPDATE (desktop pid -1) === mode: default, activity: active"), 2);
    EXPECT_THAT(first.agent->faults(), IsEmpty());
}

// A queued body holds its handler until it has run, even after every other reference is gone.
TEST_F(WallpaperXPCHandlerTest, AQueuedBodyKeepsItsHandlerUntilItHasRun) {
    std::promise<void> release;
    lifecycle.async([released = release.get_future().share()] { released.wait(); });
    auto alone = WallpaperXPCHandler::make(environment());
    alone->setConnectionPID(31);
    // A detached reply lets update run with no connection, and the queued body holds the only
    // other reference to the handler.
    alone->update(std::nullopt, std::nullopt, kit::ErrorReply(kit::Reply::detached("updateWithId:request:reply:")));
    const std::weak_ptr<WallpaperXPCHandler> watch = alone;
    alone.reset();
    EXPECT_FALSE(watch.expired()) << "the queued body holds it";
    release.set_value();
    // sync returns only after the queued body has run.
    lifecycle.sync([] {});
    EXPECT_EQ(lines("=== UPDATE (desktop pid 31) === mode: default, activity: active"), 1);
    EXPECT_TRUE(watch.expired()) << "and lets go once it ran";
}

// A served request ends the run of empty connections, and an unserved one does not.
TEST_F(WallpaperXPCHandlerTest, AServedRequestEndsTheRunOfEmptyConnectionsAndAnUnservedOneDoesNot) {
    // Three empty connections from pid 77, then a served request, so one more empty connection
    // starts a new run and logs no STUCK.
    for (int i = 0; i < 3; ++i) recovery.noteEmptyConnection(77);
    ASSERT_TRUE(call("addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:",
                     argumentsFor("addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:"))
                    .ok());
    recovery.noteEmptyConnection(77);
    EXPECT_EQ(count("[spiral] STUCK"), 0) << "the served request began a new run";

    // The empty connection after the served request, two more here and one after the unserved
    // inline call make four in a row, so STUCK is logged once.
    for (int i = 0; i < 2; ++i) recovery.noteEmptyConnection(77);
    ASSERT_TRUE(call("isChoiceDownloadedWith:reply:", {kit::Value::text("X")}).ok());
    recovery.noteEmptyConnection(77);
    EXPECT_EQ(count("[spiral] STUCK"), 1) << "the fourth empty connection in a row";
}

// The agent proxy can be set, read and cleared, and a call through it reaches the agent.
TEST_F(WallpaperXPCHandlerTest, TheAgentProxyIsSetReadAndClearedAndReachesTheAgent) {
    // A proxy over the extension's end of the socket pair, so calls on it reach the fake agent.
    const auto proxy = kit::AgentProxy::of(first.extensionEnd);
    ASSERT_NE(proxy, nullptr);
    handler->setAgentProxy(proxy);
    EXPECT_EQ(handler->agentProxy(), proxy);

    std::promise<std::optional<kit::Error>> invalidated;
    // The agent records the call once, and the callback receives no error.
    handler->agentProxy()->invalidateSnapshots([&](std::optional<kit::Error> error) { invalidated.set_value(error); });
    EXPECT_EQ(invalidated.get_future().get(), std::nullopt);
    EXPECT_EQ(first.agent->waitForCalls("invalidateSnapshotsWithReply:", 1).size(), 1u);

    handler->setAgentProxy(nullptr);
    EXPECT_EQ(handler->agentProxy(), nullptr);

    // The pid and preview setters are read back unchanged.
    handler->setConnectionPID(4242);
    handler->setAcquiredAsPreview(true);
    EXPECT_EQ(handler->connectionPID(), 4242);
    EXPECT_TRUE(handler->acquiredAsPreview());
}

}  // namespace
}  // namespace vividra::extension
