// The fixed-answer requests as the fake agent sends them over a socket pair: each one's
// reply values and trace line; the context-menu actions open exactly the two URLs of their
// table and nothing for any other identifier; the shuffle skip and its query follow the
// shuffle controller; the system opener hands `xdg-open` the URL as one argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "SkyloomExtension/Host/HandlerFixture.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::extension {
namespace {

using handlerTest::HandlerFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using kit::Value;

// An empty subclass so the tests share the fixture's first connection, its recording opener, its
// shuffle controller and its log.
class FixedRequestsTest : public HandlerFixture {};

// Every case goes through the fake agent on the first connection. The loop checks each reply list
// and that the case's trace line appears once more than before. Afterwards, the test checks that
// there was exactly one reply per case, no faults, that the add-choice request marked the handler
// as served, and that nothing was opened.
TEST_F(FixedRequestsTest, EachRequestRepliesWithItsFixedValuesAndTracesItsLine) {
    const Value none = Value::none();
    const Value yes = Value::boolean(true);
    struct Case {
        const char* selector;
        kit::List arguments;
        kit::List reply;
        const char* line;  // the traced line, or nullptr
    };
    // isChoiceDownloaded answers true both for an identifier never offered and for a none
    // argument. A none notification name is traced as "nil". The pause, cancel, resume and remove
    // requests are checked only for their reply.
    const Case cases[] = {
        {"addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:",
         {kit::agentRequests::choiceRequest("X"), none}, {none, none}, "=== ADD CHOICE REQUEST ==="},
        {"isChoiceDownloadedWith:reply:", {Value::text("not-offered")}, {yes, none}, "isChoiceDownloaded"},
        {"isChoiceDownloadedWith:reply:", {none}, {yes, none}, "isChoiceDownloaded"},
        {"downloadWithChoiceID:reply:", {Value::text("X")}, {none}, "download"},
        {"pauseDownloadFor:reply:", {Value::text("X")}, {none}, nullptr},
        {"cancelDownloadFor:reply:", {Value::text("X")}, {none}, nullptr},
        {"resumeDownloadFor:reply:", {Value::text("X")}, {none}, nullptr},
        {"removeDownloadFor:reply:", {Value::text("X")}, {none}, nullptr},
        {"migrateSelectedChoiceFor:reply:", {Value::text("X")}, {none, none}, "migrateSelectedChoice"},
        {"migrateFrom:to:reply:", {Value::text("a"), Value::text("b")}, {none}, "migrate"},
        {"canSkipShuffledContentWithId:reply:", {none}, {Value::boolean(false), none}, "canSkipShuffledContent"},
        {"handleDebugRequestFor:reply:", {kit::agentRequests::debugRequest("state")}, {none, none}, "handleDebugRequest"},
        {"handleNotificationWithNamed:reply:", {Value::text("com.example.note")}, {none}, "handleNotification(com.example.note)"},
        {"handleNotificationWithNamed:reply:", {none}, {none}, "handleNotification(nil)"},
    };
    for (const Case& c : cases) {
        // lines() matches a whole log line, so "download" does not count the "isChoiceDownloaded"
        // lines. The count is taken before the call because earlier cases may already have logged
        // the same line.
        const int before = c.line ? lines(c.line) : 0;
        const kit::CallResult result = call(c.selector, c.arguments);
        ASSERT_TRUE(result.ok()) << c.selector;
        EXPECT_EQ(result.arguments(), c.reply) << c.selector;
        if (c.line) EXPECT_EQ(lines(c.line), before + 1) << c.selector;
    }
    // Each call waits for its reply, so the agent holds exactly as many replies as there are
    // cases.
    EXPECT_EQ(first.agent->replies().size(), std::size(cases));
    EXPECT_THAT(first.agent->faults(), IsEmpty());
    // At least one request in the table (the add-choice one) must set the served flag.
    EXPECT_TRUE(handler->didServeMethod()) << "the add-choice request serves";
    EXPECT_THAT(opener.opened(), IsEmpty());
}

// Only the exact identifiers "add-video" and "manage-library" map to URLs. Shell text, a case
// change, a trailing space, a missing item and a number all open nothing, but each is still
// logged.
TEST_F(FixedRequestsTest, AMenuActionOpensOnlyTheURLOfItsExactIdentifier) {
    struct Case {
        std::optional<Value> menuItem;
        const char* identifier;  // as logged
        const char* url;         // opened, or nullptr
    };
    // Each identifier column holds the logged form: none logs as "nil", and the unsigned value 5
    // logs as "5".
    const Case cases[] = {
        {Value::text("add-video"), "add-video", "vividra://add-video"},
        {Value::text("manage-library"), "manage-library", "vividra://library"},
        {std::nullopt, "nil", nullptr},
        {Value::text("add-video; touch pwned"), "add-video; touch pwned", nullptr},
        {Value::text("$(touch pwned)"), "$(touch pwned)", nullptr},
        {Value::text("ADD-VIDEO"), "ADD-VIDEO", nullptr},
        {Value::text("add-video "), "add-video ", nullptr},
        {Value::unsigned32(5), "5", nullptr},
    };
    std::vector<std::string> expectedOpened;
    for (const Case& c : cases) {
        // Taken before the call, so a rejected identifier can be shown to add no launch line at
        // all.
        const int launched = count("Launching companion app");
        const kit::CallResult result = call("invokeContextMenuActionWithMenuItemID:groupItemID:reply:",
                                            {c.menuItem.value_or(Value::none()), Value::text("group")});
        ASSERT_TRUE(result.ok()) << c.identifier;
        // Every menu action, matched or not, replies with a single none.
        EXPECT_EQ(result.arguments(), kit::List{Value::none()}) << c.identifier;
        EXPECT_EQ(lines(std::string("=== CONTEXT MENU ACTION === identifier: ") + c.identifier), 1) << c.identifier;
        if (c.url) {
            expectedOpened.emplace_back(c.url);
            EXPECT_EQ(lines(std::string("  Launching companion app via NSWorkspace: ") + c.url), 1);
        } else {
            EXPECT_EQ(count("Launching companion app"), launched) << c.identifier;
        }
    }
    // The opener records in call order, so only the two mapped URLs appear, in table order.
    EXPECT_EQ(opener.opened(), expectedOpened);
    // Each accepted open is traced once with its result, giving two "true" lines.
    EXPECT_EQ(lines("  NSWorkspace.open = true"), 2);
    EXPECT_FALSE(handler->didServeMethod()) << "menu actions do not serve";

    // With the opener declining, the action still replies normally even with a none group. Only
    // the trace changes, to "false".
    opener.accepts = false;
    ASSERT_TRUE(call("invokeContextMenuActionWithMenuItemID:groupItemID:reply:", {Value::text("add-video"), Value::none()})
                    .ok());
    EXPECT_EQ(lines("  NSWorkspace.open = false"), 1) << "a declined open is only traced";
    EXPECT_THAT(first.agent->faults(), IsEmpty());
}

TEST_F(FixedRequestsTest, TheSkipAdvancesAnActiveShuffleAndItsQueryFollowsTheController) {
    // The skip sends a surface id built from an empty value, and the query sends none; neither
    // argument affects the outcome here.
    const auto skip = [&] { return call("skipShuffledContentWithId:reply:", {kit::agentRequests::surfaceID({})}); };
    const auto canSkip = [&] { return call("canSkipShuffledContentWithId:reply:", {Value::none()}); };

    // With no shuffle active, the skip still replies with none and traces handled=false.
    EXPECT_EQ(skip().arguments(), kit::List{Value::none()});
    EXPECT_EQ(lines("=== SKIP SHUFFLED CONTENT === handled=false"), 1) << "inactive: nothing skipped, still replied";
    // The query reports false until the shuffle controller has resolved a shuffle choice.
    EXPECT_EQ(canSkip().arguments(), (kit::List{Value::boolean(false), Value::none()}));
    EXPECT_TRUE(handler->didServeMethod()) << "a skip serves even when it skipped nothing";

    // The same test clip is added under two names, so the shuffle has two entries to move between.
    for (const char* name : {"one.mp4", "two.mp4"}) {
        ASSERT_TRUE(library.addVideo(test::clip("policy.mp4", 64, 36, 10, 1.0), std::string(name)));
    }
    // Acquiring for "shuffle-all" and then resolving it makes the shuffle active. The fixture's
    // randomIndex always returns 0, so the pick is deterministic.
    shuffle->noteAcquire("shuffle-all", "onLogin");
    shuffle->resolveChoice("shuffle-all");
    EXPECT_EQ(canSkip().arguments(), (kit::List{Value::boolean(true), Value::none()}));
    EXPECT_EQ(skip().arguments(), kit::List{Value::none()});
    EXPECT_EQ(lines("=== SKIP SHUFFLED CONTENT === handled=true"), 1);
    // The skip is carried out later on the shuffle queue, so the test polls until the "(skip)"
    // line appears exactly once.
    EXPECT_TRUE(test::eventually([&] { return count("(skip)") == 1; })) << "advanced on the shuffle queue";
    EXPECT_THAT(first.agent->faults(), IsEmpty());
}

TEST(FixedRequests, TheSystemOpenerHandsXdgOpenTheURLAsItsOneArgument) {
    const test::TempDir folder;
    const auto program = folder / "xdg-open";
    const auto out = folder / "arguments";
    {
        std::ofstream script(program);
        // The script writes the argument count, then each argument on its own line, into a partial
        // file and renames it. The existence check therefore only ever sees a complete file.
        script << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '%s\\n' \"$#\" \"$@\" > arguments.partial\n"
                  "mv arguments.partial arguments\n";
    }
    ::chmod(program.c_str(), 0755);
    // The opener is given the script's path in place of the system program.
    XdgUrlOpener opener(program);

    // The second URL carries a semicolon, $( ) and backticks. The expected output "1\n" plus the
    // URL shows that it arrived unchanged as exactly one argument.
    for (const std::string url : {"vividra://add-video", "vividra://x;touch pwned $(touch pwned) `touch pwned`"}) {
        // Removes the previous run's output so the wait below sees only this URL's.
        std::filesystem::remove(out);
        EXPECT_TRUE(opener.open(url));
        // open() may return before the script has finished, so the test polls for the file.
        ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(out); })) << url;
        EXPECT_EQ(test::readBytes(out), "1\n" + url + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned")) << "no shell saw the URL";
    // A program path that does not exist makes open() return false.
    EXPECT_FALSE(XdgUrlOpener(folder / "missing").open("vividra://library")) << "a program that cannot start";
}

}  // namespace
}  // namespace vividra::extension
