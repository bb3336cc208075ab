// The settings push over real connections to fake agents: the order of the push, replies
// that fail or never come, the weak registry, and the debounce of library changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "Platform/Time/Scheduler.hpp"
#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Host/HandlerFixture.hpp"
#include "SkyloomExtension/Host/SettingsPush.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"
#include "SkyloomExtension/Settings/SettingsFixture.hpp"

namespace vividra::extension {
namespace {

using handlerTest::Link;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The two selectors a push sends on each connection, the view-model update before the snapshot
// invalidation, as the tests below count them.
constexpr const char* update = "updateSettingsViewModels:reply:";
constexpr const char* invalidate = "invalidateSnapshotsWithReply:";

// Each test gets a push whose build returns viewModels, counts its calls and can be made to fail;
// its main queue runs on a manual scheduler and the pool has one thread, so the test drives both
// debounce timing and background work.
class SettingsPushTest : public settingsTest::SettingsFixture {
protected:
    // A connection whose handler has the agent's proxy (unless `withProxy` is false) and is
    // registered with the push.
    Link& connect(bool withProxy = true) {
        // Links sit behind unique_ptr so that the reference returned stays valid when the vector
        // grows.
        Link& link = *links.emplace_back(std::make_unique<Link>(WallpaperXPCHandler::make({.log = &log})));
        // Without the proxy the handler is still registered but has no agent end to send to.
        if (withProxy) link.handler->setAgentProxy(kit::AgentProxy::of(link.extensionEnd));
        // The push holds handlers weakly: a released handler stays as a dead entry until it is
        // pruned.
        push.registerHandler(link.handler);
        return link;
    }
    // Counts what the fake agent has recorded so far without waiting, so it holds only for calls
    // already known to have happened, as update has once push() returns.
    static std::size_t callsOf(Link& link, const char* selector) {
        std::size_t count = 0;
        for (const kit::AgentCall& call : link.agent->calls()) count += call.selector == selector ? 1 : 0;
        return count;
    }
    // Matching from the "] " that closes a line's prefix through to the newline counts whole lines
    // with exactly this text, not lines that merely contain it.
    int lines(const std::string& text) const { return test::logCount(log, "] " + text + "\n"); }
    // Returns once the work submitted to the (one-thread) pool before it has run.
    void drainWorkers() {
        // The pool has one thread that takes work in order, so this task runs, and the future
        // becomes ready, only after everything queued before it.
        std::promise<void> done;
        workers.run([&done] { done.set_value(); });
        done.get_future().wait();
    }
    // Waits (at most 5 s) until `line` is logged once: replies are logged on their connection's queue.
    bool eventuallyLogged(const std::string& line) const {
        // 1000 tries of 5 ms make up the 5 s bound; the result is true only for exactly one
        // matching line.
        for (int attempt = 0; attempt < 1000 && lines(line) == 0; ++attempt) std::this_thread::sleep_for(5ms);
        return lines(line) == 1;
    }

    // What the build hands out; the agent receives it wrapped in a present optional.
    kit::Value viewModels = kit::Value::text("view models");
    // Atomics because the build may run on the pool's thread while the test reads and sets them.
    std::atomic<int> builds{0};
    std::atomic<bool> buildFails{false};
    platform::ManualScheduler scheduler;
    WorkerPool workers{1};
    SerialQueue main{"main", scheduler};
    SettingsPush push{{.build =
                           [this]() -> std::optional<kit::Value> {
                               ++builds;
                               if (buildFails) return std::nullopt;
                               return viewModels;
                           },
                       .mainQueue = &main,
                       .workers = &workers,
                       .log = &log}};
    // Members are destroyed in reverse order of declaration, so declaring this after push is what
    // ends the links first.
    std::vector<std::unique_ptr<Link>> links;  // ended before the push they report to
};

// The push goes through connections in order and blocks on each update reply: a silent second
// agent stops it before the third, and closing that agent turns the wait into an error reply, so
// the third is then served.
TEST_F(SettingsPushTest, ASilentConnectionThatClosesEndsItsWaitAndThePushGoesOn) {
    Link& first = connect();
    Link& second = connect();
    Link& third = connect();
    second.agent->setAnswer(update, {kit::AgentAnswer::Mode::silence, {}});

    // Runs on another thread because push() does not return while the second agent stays silent.
    std::future<void> pushed = std::async(std::launch::async, [this] { push.push(); });
    second.agent->waitForCalls(update, 1);
    // Still pending after 100 ms, with the third not yet called, shows that the push waits in
    // order rather than skipping ahead.
    EXPECT_EQ(pushed.wait_for(100ms), std::future_status::timeout);  // still waiting for the second
    EXPECT_EQ(callsOf(third, update), 0u);
    second.agent->close();
    ASSERT_EQ(pushed.wait_for(10s), std::future_status::ready);

    for (Link* open : {&first, &third}) {
        const auto calls = open->agent->waitForCalls(update, 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, kit::List{kit::Value::some(viewModels)});
        EXPECT_EQ(open->agent->waitForCalls(invalidate, 1).size(), 1u);
    }
    EXPECT_EQ(lines("[SettingsPush] Pushing view models to 3 connection(s)"), 1);
    // The closed connection costs one logged update error and nothing more.
    EXPECT_EQ(test::logCount(log, "] [SettingsPush] updateSettingsViewModels error: "), 1);
}

// Neither error stops the push; the update error is logged before push() returns, but the
// invalidate reply is logged on its connection's queue, hence the wait.
TEST_F(SettingsPushTest, AnErrorReplyIsLoggedAndTheNextConnectionStillReceivesThePush) {
    Link& first = connect();
    Link& second = connect();
    first.agent->setAnswer(update, {kit::AgentAnswer::Mode::error, {"WallpaperAgent", 1, "The agent declined."}});
    second.agent->setAnswer(invalidate, {kit::AgentAnswer::Mode::error, {"WallpaperAgent", 2, "No cache."}});
    push.push();
    EXPECT_EQ(callsOf(second, update), 1u);
    EXPECT_EQ(first.agent->waitForCalls(invalidate, 1).size(), 1u);
    EXPECT_EQ(second.agent->waitForCalls(invalidate, 1).size(), 1u);
    EXPECT_EQ(lines("[SettingsPush] updateSettingsViewModels error: The agent declined."), 1);
    EXPECT_TRUE(eventuallyLogged("[SettingsPush] Snapshot refresh failed: No cache."));
}

// Only handlers that are alive and have a proxy count as connections: one here, though three were
// registered.
TEST_F(SettingsPushTest, HandlersWithoutAProxyOrReleasedReceiveNothing) {
    Link& withoutProxy = connect(false);
    Link& live = connect();
    auto released = WallpaperXPCHandler::make({.log = &log});
    push.registerHandler(released);
    released.reset();

    push.push();
    EXPECT_EQ(callsOf(live, update), 1u);
    EXPECT_EQ(live.agent->waitForCalls(invalidate, 1).size(), 1u);
    // A lone invalidation goes to the same live connection and sends no update, leaving two
    // invalidations in all.
    push.invalidateSnapshots();
    EXPECT_EQ(live.agent->waitForCalls(invalidate, 2).size(), 2u);
    EXPECT_TRUE(withoutProxy.agent->calls().empty());
    EXPECT_EQ(lines("[SettingsPush] Pushing view models to 1 connection(s)"), 1);
}

// Registering the same handler twice keeps two entries, and registering drops only entries whose
// handler is gone: first, first and dead make 3, then second replaces dead, still 3. Unregistering
// first removes both of its entries and the dead "another", leaving second alone.
TEST_F(SettingsPushTest, RegisteringDropsOnlyDeadEntriesAndUnregisteringAlsoTheHandlersOwn) {
    Link& first = connect();
    push.registerHandler(first.handler);  // twice: two entries
    auto dead = WallpaperXPCHandler::make({});
    push.registerHandler(dead);
    dead.reset();
    EXPECT_EQ(push.entryCount(), 3u);
    Link& second = connect();  // drops the dead entry
    EXPECT_EQ(push.entryCount(), 3u);

    auto another = WallpaperXPCHandler::make({});
    push.registerHandler(another);
    another.reset();
    push.unregisterHandler(first.handler.get());  // both of its entries and the dead one
    EXPECT_EQ(push.entryCount(), 1u);
    push.push();
    EXPECT_EQ(callsOf(second, update), 1u);
    EXPECT_EQ(callsOf(first, update), 0u);
}

// With no connection nothing is sent beyond the log line; with a connection but a failed build the
// update is skipped while a later invalidation still goes out, so the agent records exactly one
// call.
TEST_F(SettingsPushTest, WithoutViewModelsOrConnectionsNothingIsSent) {
    push.push();
    EXPECT_EQ(lines("[SettingsPush] No live host connection — cache refreshes on the next query"), 1);

    Link& link = connect();
    buildFails = true;
    push.push();
    EXPECT_EQ(lines("[SettingsPush] Build failed — nothing pushed"), 1);
    push.invalidateSnapshots();  // the one call that follows on the same connection
    EXPECT_EQ(link.agent->waitForCalls(invalidate, 1).size(), 1u);
    EXPECT_EQ(callsOf(link, update), 0u);
    EXPECT_EQ(link.agent->calls().size(), 1u);
}

// Each change restarts a 500 ms wait: changes at 0, 200 and 400 ms put the push at 900 ms, so
// after advancing 499 ms (to 899) nothing is built, one more millisecond fires it, and 2 s more
// bring no second push.
TEST_F(SettingsPushTest, ABurstOfLibraryChangesPushesOnceHalfASecondAfterTheLast) {
    Link& link = connect();
    for (int change = 0; change < 3; ++change) {
        if (change > 0) scheduler.advance(200ms);
        // Changes are reported on the main queue, where the debounce timer runs.
        main.sync([this] { push.libraryDidChange(); });
    }
    scheduler.advance(499ms);
    // Running an empty task flushes the main queue, so any timer work due by now has run.
    main.sync([] {});
    // Drained so that a build already handed to the pool would be counted before builds is read.
    drainWorkers();
    EXPECT_EQ(builds.load(), 0);
    scheduler.advance(1ms);
    main.sync([] {});
    // Waited for, because the push is started off the test thread.
    EXPECT_EQ(link.agent->waitForCalls(update, 1).size(), 1u);
    scheduler.advance(2s);
    main.sync([] {});
    drainWorkers();
    EXPECT_EQ(builds.load(), 1);
}

// The agent reads what the extension pushed from a library of generated clips with the
// mirror types' reader.
TEST_F(SettingsPushTest, TheAgentReadsThePushedTreeIntoTheItems) {
    const std::string first = addVideo("Morning");
    const std::string second = addVideo("Evening");
    // Built from the fixture's real library sources rather than from a fixed value.
    SettingsPush real({.build = [this] { return buildSettingsViewModelsXPC(sources()); }, .log = &log});
    // Declared after real, so this link is destroyed first.
    Link link(WallpaperXPCHandler::make({.log = &log}));
    link.handler->setAgentProxy(kit::AgentProxy::of(link.extensionEnd));
    real.registerHandler(link.handler);
    real.push();

    const auto calls = link.agent->waitForCalls(update, 1);
    ASSERT_EQ(calls.size(), 1u);
    const kit::Value& argument = calls[0].arguments.at(0);
    // The argument must be a present optional; its wrapped value is the tree the agent reads.
    ASSERT_TRUE(argument.asOptional() && argument.asOptional()->wrapped);
    const SettingsViewModels models = settingsTest::readViewModels(argument.asOptional()->wrapped->get());

    EXPECT_THAT(settingsTest::itemIDs(models.desktop), ElementsAre("skyloom-desktop"));
    EXPECT_THAT(settingsTest::itemIDs(models.screenSaver), ElementsAre(first, second, "shuffle-all"));
    const std::vector<SettingsItem>& items = models.screenSaver->groups.at(0).items;
    std::vector<std::string> names;
    std::vector<std::int64_t> orders;
    std::vector<ContentBadge> badges;
    for (const SettingsItem& item : items) {
        names.push_back(item.localizedName);
        orders.push_back(item.sortOrder);
        badges.push_back(item.contentBadge);
    }
    EXPECT_THAT(names, ElementsAre("Morning", "Evening", "Shuffle All"));
    // The clips share sort order 0 and keep insertion order; shuffle-all sorts after them at 1000.
    EXPECT_THAT(orders, ElementsAre(0, 0, 1000));
    EXPECT_THAT(badges, ElementsAre(ContentBadge::video, ContentBadge::video, ContentBadge::video));
    const auto& picker = items[2].choice.options.at(0).picker;
    std::vector<std::string> frequencies;
    // Each picker entry's value must hold the MenuPickerItem alternative; std::get throws
    // otherwise.
    for (const MenuPickerItemEnum& entry : picker.items) frequencies.push_back(std::get<MenuPickerItem>(entry.value).id);
    EXPECT_THAT(frequencies, ElementsAre("onWakeup", "onLogin", "fiveMinutes", "fifteenMinutes", "thirtyMinutes",
                                         "oneHour", "oneDay"));
    EXPECT_EQ(link.agent->waitForCalls(invalidate, 1).size(), 1u);
}

}  // namespace
}  // namespace vividra::extension
