// The set-up of agent connections over socket pairs, the agent's end a fake agent session:
// a refused caller gets nothing, an accepted one its own handler held by the connection,
// the allowed classes on every slot (and only those decode), the agent proxy from the hello,
// and what the end of a connection reports.

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Host/SettingsPush.hpp"
#include "SkyloomExtension/Host/SpiralRecovery.hpp"
#include "SkyloomExtension/Host/WallpaperExtensionConfig.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"
#include "WallpaperExtensionKit/Protocol/Interface.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"

namespace vividra::extension {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The exact text expected after "MISSING types: " when no framework is found, so both the names
// and their order count.
const std::string allFrameworkClasses =
    "WallpaperIDXPC, WallpaperCreationRequestXPC, WallpaperUpdateRequestXPC, WallpaperRemoteContextXPC, "
    "WallpaperSnapshotXPC, WallpaperContentTypeSetXPC, WallpaperChoiceIDXPC, WallpaperChoiceIDsXPC, "
    "WallpaperExtensionChoiceRequestXPC, WallpaperChoiceRequestAdditionResultXPC, WallpaperDebugRequestXPC, "
    "WallpaperDebugResponseXPC, WallpaperMigrationVersionXPC, WallpaperSettingsViewModelsXPC, AuditTokenXPC";

// A class instance named className whose "box" field holds `inner`; nesting one inside another
// builds a stranger hidden inside a known class.
kit::Value instanceOf(std::string className, kit::Value inner = kit::Value::none()) {
    return kit::Value::object(kit::Object{kit::ObjectStyle::classInstance, className, "<" + className + ">",
                                          {kit::Field{"box", std::move(inner)}}});
}

// One connection: the extension's end (suspended until the set-up resumes it) on a socket
// pair made by this process, so the caller is this test program; the other end the fake
// agent's session, or a bare connection that serves nothing.
struct SetupLink {
    // Opened with the extension protocol and left suspended; exactly one of `agent` and `bare` is
    // set, as the constructor's flag chooses.
    std::shared_ptr<kit::Connection> extensionEnd;
    std::shared_ptr<kit::AgentSession> agent;
    std::shared_ptr<kit::Connection> bare;

    // ends[1] becomes the extension's end and ends[0] the peer's; a bare peer is resumed at once,
    // since nothing else will resume it.
    explicit SetupLink(bool agentServesItsProtocol = true) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        extensionEnd = kit::Connection::open(
            platform::FileDescriptor(ends[1]),
            kit::ConnectionOptions{{std::string(kit::extensionProtocolName)}, "extension", {}, {}});
        if (agentServesItsProtocol) {
            agent = std::make_shared<kit::AgentSession>(platform::FileDescriptor(ends[0]));
        } else {
            bare = kit::Connection::open(platform::FileDescriptor(ends[0]), kit::ConnectionOptions{{}, "other", {}, {}});
            bare->resume();
        }
    }
    ~SetupLink() { end(); }
    SetupLink(const SetupLink&) = delete;
    SetupLink& operator=(const SetupLink&) = delete;

    // Goes through the agent session when there is one, otherwise waits on the bare connection's
    // own call.
    kit::CallResult call(const std::string& selector, kit::List arguments) {
        return agent ? agent->call(selector, std::move(arguments)) : bare->callAndWait(selector, std::move(arguments));
    }
    // The agent hangs up; returns once the extension's end has run its invalidation handler.
    void end() {
        // The peer hangs up first, so the extension's end sees the close before its last reference
        // here is dropped.
        if (agent) agent->close();
        if (bare) bare->invalidate();
        extensionEnd.reset();  // waits for the connection's queue to finish
    }
};

class ConnectionSetupTest : public ::testing::Test {
protected:
    // Writes a VERBOSE_LOG file holding one newline into the log's documents folder, after the
    // members, the log included, have been built.
    ConnectionSetupTest() { std::ofstream(documents / "VERBOSE_LOG").put('\n'); }

    // The requirement is passed by pointer, so a test that changes `requirement` changes what
    // every later accept checks against.
    ConnectionEnvironment environment(kit::ClassRegistry& registry) {
        return {.registry = &registry,
                .requirement = &requirement,
                .push = &push,
                .recovery = &recovery,
                .state = &state,
                .log = &log};
    }
    // Each accept builds a fresh config over the given registry and reports whether the connection
    // was taken.
    bool accept(SetupLink& link, kit::ClassRegistry& registry) {
        return WallpaperExtensionConfig(environment(registry)).accept(link.extensionEnd);
    }
    bool accept(SetupLink& link) { return accept(link, fullFramework); }
    // The log's lines written since the last `mark()`, without their time stamps.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        if (!std::filesystem::exists(log.logURL())) return result;
        std::istringstream text(test::readBytes(log.logURL()));
        std::size_t number = 0;
        for (std::string line; std::getline(text, line); ++number) {
            if (number >= marked_) result.push_back(line.substr(line.find("] ") + 2));
        }
        return result;
    }
    // Adds the lines since the last mark, so marked_ ends up equal to the total line count.
    void mark() { marked_ += lines().size(); }
    // Installs contexts 1 to count, all on display 66, each under its own key.
    void installSurfaces(int count) {
        for (int i = 0; i < count; ++i) {
            state.installContext({.contextId = static_cast<std::uint32_t>(i + 1), .displayID = 66},
                                 DisplayKey{66, fmt::format("00000000-0000-0000-0000-00000000000{}", i)});
        }
    }

    // Every link's caller is this program, so this pid appears in the expected log lines.
    const std::string pid = std::to_string(::getpid());
    test::TempDir documents;
    platform::ManualClock clock{1'765'000'000.0};
    ExtensionLog log{documents.path(), clock};
    platform::MemoryUserDefaults defaults;
    WallpaperState state{defaults, log};
    platform::NotificationCenter notifications{documents / "notify"};
    SpiralRecovery recovery{documents.path(), clock, notifications, log};
    // Its payload is the fixed text checked when the agent receives the update.
    SettingsPush push{{.build = [] { return std::optional<kit::Value>(kit::Value::text("view models")); }, .log = &log}};
    kit::ClassRegistry fullFramework{std::filesystem::path(KIT_FULL_FRAMEWORK)};
    // The caller of every link is this program, accepted as the agent that started us.
    callerValidation::CallerRequirement requirement{callerValidation::identityOf(::getpid()), ::geteuid()};

private:
    // How many log lines earlier marks have already consumed.
    std::size_t marked_ = 0;
};

TEST_F(ConnectionSetupTest, ARefusedCallerGetsNoHandlerNoInterfaceAndNoRegistryEntry) {
    // One served connection first, so the registry count of 1 shows that a refusal adds no entry.
    SetupLink served;
    ASSERT_TRUE(accept(served));
    ASSERT_EQ(push.entryCount(), 1U);
    mark();

    // Without a recorded agent the requirement cannot be built, which gives the first of the three
    // refusal lines.
    requirement.agent.reset();
    SetupLink refused;
    EXPECT_FALSE(accept(refused));
    EXPECT_THAT(lines(), ElementsAre("XPC from PID=" + pid,
                                     "  [Caller] Could not build anchor-apple requirement — rejecting (fail-closed)",
                                     "XPC rejected: untrusted caller"));
    EXPECT_EQ(push.entryCount(), 1U) << "the registry holds only the served connection";
    // Neither an exported nor a remote interface was set on the refused end.
    EXPECT_EQ(refused.extensionEnd->exportedInterface(), nullptr);
    EXPECT_EQ(refused.extensionEnd->remoteInterface(), nullptr);
    // Resumed by force, the connection shows that no handler was exported on it.
    refused.extensionEnd->resume();
    // Any request shows it; this one fails because no object is exported.
    const kit::CallResult result = refused.call("isChoiceDownloadedWith:reply:", {kit::Value::text("a")});
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().what(), HasSubstr("no object is exported"));
    // Its end reports nothing: no invalidation handler was set.
    refused.end();
    EXPECT_THAT(lines(), Not(Contains(HasSubstr("XPC invalidated"))));

    // The other user refused through the same set-up.
    requirement = {callerValidation::identityOf(::getpid()), ::geteuid() + 1};
    SetupLink stranger;
    EXPECT_FALSE(accept(stranger));
    // Status 3 is the line for a caller running as another user.
    EXPECT_THAT(lines(), Contains("  [Caller] REJECTED non-Apple caller (status 3)"));
    EXPECT_EQ(push.entryCount(), 1U);
}

TEST_F(ConnectionSetupTest, AnAcceptedConnectionHasTheAllowedSetOnEverySlotAndIsServedByItsOwnHandler) {
    SetupLink link;
    ASSERT_TRUE(accept(link));
    // Nothing was marked before, so these two lines are the whole log.
    EXPECT_THAT(lines(), ElementsAre("XPC from PID=" + pid, "XPC accepted with full protocol"));
    EXPECT_EQ(push.entryCount(), 1U);

    // Each slot must carry the union of the platform's and the framework's class names.
    std::set<std::string> expected(kit::platformClassNames.begin(), kit::platformClassNames.end());
    expected.insert(kit::frameworkClassNames.begin(), kit::frameworkClassNames.end());
    const auto interface = link.extensionEnd->exportedInterface();
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->protocolName(), kit::extensionProtocolName);
    // 32 slots, in the order of WallpaperExtensionConfig::slots, each matched by selector,
    // argument index and reply flag.
    ASSERT_EQ(interface->slots().size(), 32U);
    for (std::size_t i = 0; i < 32; ++i) {
        const auto& slot = interface->slots()[i];
        const InterfaceSlot& listed = WallpaperExtensionConfig::slots[i];
        EXPECT_EQ(slot.selector, listed.selector) << i;
        EXPECT_EQ(slot.argumentIndex, listed.argumentIndex) << i;
        EXPECT_EQ(slot.ofReply, listed.ofReply) << i;
        EXPECT_EQ(slot.classes, expected) << i;
    }
    // Every argument of every operation has its slot, and so has the object of every reply
    // that carries one.
    for (const kit::Operation& operation : kit::extensionOperations) {
        for (std::size_t index = 0; index < operation.argumentCount; ++index) {
            EXPECT_NE(interface->classes(operation.selector, index, false), nullptr) << operation.selector << index;
        }
        // A reply slot exists exactly when the operation replies with (object, error).
        EXPECT_EQ(interface->classes(operation.selector, 0, true) != nullptr,
                  operation.reply == kit::ReplyShape::objectError)
            << operation.selector;
    }
    const auto remote = link.extensionEnd->remoteInterface();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->protocolName(), kit::agentProtocolName);
    // The agent's protocol is named, but no class slots are declared for it.
    EXPECT_THAT(remote->slots(), IsEmpty());

    // Nothing but the connection holds the handler, and it answers call after call.
    for (int i = 0; i < 3; ++i) {
        const kit::CallResult answered = link.call("isChoiceDownloadedWith:reply:", {kit::Value::text("a")});
        ASSERT_TRUE(answered.ok());
        // All three calls are answered true for "a", so the handler stays alive with only the
        // connection holding it.
        EXPECT_EQ(answered.arguments().at(0), kit::Value::boolean(true));
    }
    EXPECT_THAT(link.agent->faults(), IsEmpty());
}

TEST_F(ConnectionSetupTest, OnlyTheClassesTheFrameworkKnowsDecodeAndTheMissingOnesAreNamed) {
    // A path that does not exist, giving a registry that knows none of the framework's classes.
    kit::ClassRegistry absent{std::filesystem::path("/nonexistent/WallpaperExtensionKit.framework/WallpaperExtensionKit")};
    kit::ClassRegistry variant{std::filesystem::path(KIT_VARIANT_FRAMEWORK)};
    struct Case {
        const char* name;
        kit::ClassRegistry* registry;
        std::optional<std::string> missing;  // the line's names
        kit::Value argument;
        bool decodes;
    };
    // Plain text decodes even with no framework, and a stranger nested inside a known class is
    // refused as well, so the check reaches inside objects.
    const Case cases[] = {
        {"full framework, a framework class", &fullFramework, std::nullopt, instanceOf("WallpaperChoiceIDXPC"), true},
        {"full framework, a plain text", &fullFramework, std::nullopt, kit::Value::text("id"), true},
        {"full framework, a stranger", &fullFramework, std::nullopt, instanceOf("NSTask"), false},
        {"full framework, a stranger inside a known class", &fullFramework, std::nullopt,
         instanceOf("WallpaperChoiceIDXPC", kit::Value::some(instanceOf("NSTask"))), false},
        {"framework lacking two classes, one of them", &variant, "WallpaperIDXPC, WallpaperSnapshotXPC",
         instanceOf("WallpaperIDXPC"), false},
        {"framework lacking two classes, another class", &variant, "WallpaperIDXPC, WallpaperSnapshotXPC",
         instanceOf("WallpaperChoiceIDXPC"), true},
        {"no framework, a framework class", &absent, allFrameworkClasses, instanceOf("WallpaperChoiceIDXPC"), false},
        {"no framework, a plain text", &absent, allFrameworkClasses, kit::Value::text("id"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marked per case, so only this link's MISSING line is looked at.
        mark();
        SetupLink link;
        ASSERT_TRUE(accept(link, *c.registry)) << "a missing framework never refuses the agent";
        const auto missingLines = [&] {
            std::vector<std::string> found;
            for (const std::string& line : lines()) {
                if (line.starts_with("  MISSING types: ")) found.push_back(line);
            }
            return found;
        }();
        if (c.missing) {
            EXPECT_THAT(missingLines, ElementsAre("  MISSING types: " + *c.missing));
        } else {
            EXPECT_THAT(missingLines, IsEmpty());
        }
        // Every slot says the same; the request's argument is checked against it.
        const kit::CallResult result = link.call("isChoiceDownloadedWith:reply:", {c.argument});
        EXPECT_EQ(result.ok(), c.decodes);
        if (!c.decodes) {
            ASSERT_FALSE(result.ok());
            // A refused decode fails with the transport's `refused` reason, not with an error from
            // the handler.
            EXPECT_EQ(result.error().reason(), kit::TransportError::Reason::refused);
        }
        if (!c.decodes) {
            // Called with no surface id and the same argument, to show the acquire request slot
            // refuses it too.
            EXPECT_FALSE(link.call("acquireWithId:request:reply:", {kit::Value::none(), c.argument}).ok())
                << "the request slot of acquire holds the same set";
        }
    }
}

TEST_F(ConnectionSetupTest, TheEndReportsAnEmptyOrAHealthyConnectionAndKeepsTheSurfaces) {
    // Two surfaces give the "kept 2 context(s)" text that each end writes.
    installSurfaces(2);
    const std::string empty = "XPC invalidated (pid: " + pid + ") — EMPTY (no method served)";
    const std::string kept = "XPC invalidated (pid: " + pid + ") — kept 2 context(s) for reuse";
    // No mark is set in this test, so the count covers every line written so far.
    const auto count = [&](const std::string& text) {
        const auto all = lines();
        return std::count(all.begin(), all.end(), text);
    };
    // Each call is a whole connection: accepted, one request, then ended.
    const auto connection = [&](const char* selector, kit::List arguments) {
        SetupLink link;
        EXPECT_TRUE(accept(link));
        EXPECT_TRUE(link.call(selector, std::move(arguments)).ok());
        link.end();
    };
    // This request leaves the connection counted as empty; the choice-request addition below
    // counts as served.
    const auto unserved = [&] { connection("isChoiceDownloadedWith:reply:", {kit::Value::text("a")}); };
    const auto served = [&] {
        connection("addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", {kit::Value::none(), kit::Value::none()});
    };

    unserved();
    EXPECT_EQ(count(empty), 1);
    EXPECT_EQ(count(kept), 1);
    EXPECT_EQ(push.entryCount(), 0U) << "the end unregisters the handler";
    // The end unregisters the handler but leaves the installed surfaces in place.
    EXPECT_EQ(state.activeContextCount(), 2U) << "the surfaces outlive the connection";

    served();
    EXPECT_EQ(count(empty), 1) << "a served request makes the connection healthy";
    EXPECT_EQ(count(kept), 2);

    // Three empty ends, a healthy one, three more: the run starts over; the fourth in a row
    // starts the recovery, before its own line.
    for (int i = 0; i < 3; ++i) unserved();
    served();
    for (int i = 0; i < 3; ++i) unserved();
    EXPECT_THAT(lines(), Not(Contains(HasSubstr("[spiral] STUCK"))));
    unserved();
    const auto all = lines();
    const auto stuck = std::find_if(all.begin(), all.end(), [](const std::string& line) {
        return line.starts_with("  [spiral] STUCK — 4 consecutive empty connections from agent pid ");
    });
    ASSERT_NE(stuck, all.end());
    // The empty line is looked for from the STUCK line onward, so STUCK must come first.
    EXPECT_NE(std::find(stuck, all.end(), empty), all.end()) << "the recovery is noted before the line";
    // 1 + 3 + 3 + 1 empty ends in all.
    EXPECT_EQ(count(empty), 8);
    EXPECT_EQ(state.activeContextCount(), 2U);
}

TEST_F(ConnectionSetupTest, AHandlerGoneBeforeTheEndOnlyLogsThat) {
    SetupLink link;
    ASSERT_TRUE(accept(link));
    // The connection is its handler's only owner: replacing the exported object lets it go.
    link.extensionEnd->setExportedObject([](kit::IncomingCall, kit::Reply reply) { reply.refuse("replaced"); }, {});
    mark();
    link.end();
    // With the handler gone the end writes only this line: no empty or kept-contexts line.
    EXPECT_THAT(lines(), ElementsAre("XPC invalidated (handler gone)"));
    EXPECT_EQ(push.entryCount(), 1U) << "the dead entry stays until the next registration";
    // No empty connection was counted: three empty ones after it are not yet four in a row.
    for (int i = 0; i < 3; ++i) {
        SetupLink next;
        ASSERT_TRUE(accept(next));
    }
    // The handler-gone end counted as no empty connection, so three more still fall short of four
    // in a row.
    EXPECT_THAT(lines(), Not(Contains(HasSubstr("[spiral] STUCK"))));
}

TEST_F(ConnectionSetupTest, TheAgentProxyComesFromTheHelloAndLeavesWithTheConnection) {
    {
        SetupLink link;
        ASSERT_TRUE(accept(link));
        // The push reaches the one connection whose hello named the agent's protocol.
        push.push();
        EXPECT_THAT(lines(), Contains("[SettingsPush] Pushing view models to 1 connection(s)"));
        const auto updates = link.agent->waitForCalls("updateSettingsViewModels:reply:", 1);
        ASSERT_EQ(updates.size(), 1U);
        // The built text arrives wrapped as an optional, as the call's single argument.
        EXPECT_EQ(updates[0].arguments, kit::List{kit::Value::some(kit::Value::text("view models"))});
        link.end();
    }
    mark();
    push.push();
    // With the only agent connection ended, a push finds no live host.
    EXPECT_THAT(lines(), Contains("[SettingsPush] No live host connection — cache refreshes on the next query"));

    // A peer whose hello does not name the agent's protocol is served, but never pushed to.
    SetupLink other(false);
    ASSERT_TRUE(accept(other));
    // The earlier link's entry went at its end, so this count is `other` alone.
    EXPECT_EQ(push.entryCount(), 1U);
    mark();
    push.push();
    // Since the mark this is the only line: the bare peer gets nothing pushed.
    EXPECT_THAT(lines(), ElementsAre("[SettingsPush] No live host connection — cache refreshes on the next query"));
    const kit::CallResult answered = other.call("isChoiceDownloadedWith:reply:", {kit::Value::text("a")});
    // Although never pushed to, the bare peer is still served.
    EXPECT_TRUE(answered.ok());
}

}  // namespace
}  // namespace vividra::extension
