// The fake agent and the `WallpaperAgent` command driving a small extension executable
// on the kit's runtime: the extension sees the agent's process as its peer on every
// connection, a forgotten reply is the agent's fault, the class registry of the
// extension's bundle (a framework lacking two classes) shapes what it accepts, and the
// runtime ends on SIGTERM and refuses to start without its agent's socket.

#include <fstream>
#include <thread>
#include <regex>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/System/Processes.hpp"
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

namespace vividra::kit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Waits (at most 20 s) until `process` has ended and returns its exit status.
std::optional<int> waitForExit(platform::ChildProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.isRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return process.terminationStatus();
}

std::string describeReply(const CallResult& result) {
    return result.ok() ? describe(Value::list(result.arguments())) : std::string("error: ") + result.error().what();
}

TEST(FakeAgentProcess, DrivesAnExtensionExecutableOverTwoConnections) {
    FakeAgent agent({KIT_TEST_EXTENSION, {}, true});
    const auto first = agent.connect();
    const auto second = agent.connect();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const auto& session : {first, second}) {
        const CallResult debug = session->call("handleDebugRequestFor:reply:", {agentRequests::debugRequest("peer")});
        // The extension's framework lacks two classes; its peer is this process.
        EXPECT_THAT(describeReply(debug),
                    HasSubstr(fmt::format("peer pid={} executable={} missing=WallpaperIDXPC,WallpaperSnapshotXPC",
                                          ::getpid(), self)));
    }

    // The remote context made through the extension's class registry.
    const CallResult acquired = first->call(
        "acquireWithId:request:reply:",
        {Value::none(), agentRequests::creationRequest(agentRequests::Creation::forChoice("skyloom-desktop"))});
    ASSERT_TRUE(acquired.ok()) << describeReply(acquired);
    const Value* context = acquired.arguments().at(0).asOptional()->wrapped->operator->();
    EXPECT_EQ(context->asObject()->className, "WallpaperRemoteContextXPC");
    EXPECT_EQ(*context->asObject()->field("box"), Value::unsigned32(7));

    // A class the extension's framework lacks is refused before its handler sees it.
    const CallResult refused = first->call("invalidateWithId:reply:", {agentRequests::surfaceID(Uuid{})});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason(), TransportError::Reason::refused);

    // Answered twice: one reply. Forgotten: one fault.
    EXPECT_EQ(first->call("invalidateWithId:reply:", {Value::none()}).arguments(), List{Value::none()});
    EXPECT_FALSE(second->call("updateWithId:request:reply:", {Value::none(), agentRequests::updateRequest({})}).ok());

    // The extension asks the agent to drop its snapshots and passes the agent's error on.
    const Error declined{"WallpaperAgent", 5, "declined"};
    second->setAnswer("invalidateSnapshotsWithReply:", {AgentAnswer::Mode::error, declined});
    EXPECT_EQ(second->call("selectedChoicesDidChangeFor:reply:", {agentRequests::choiceIDs({"a"})}).arguments(),
              List{Value::some(Value::error(declined))});
    EXPECT_EQ(second->waitForCalls("invalidateSnapshotsWithReply:", 1).size(), 1u);

    EXPECT_THAT(agent.faults(), ElementsAre(HasSubstr("2: no reply to updateWithId:request:reply:")));
    EXPECT_EQ(agent.terminateExtension(), 0) << agent.extensionStandardError();
    EXPECT_TRUE(first->waitUntilClosed());
}

TEST(FakeAgentProcess, TheCommandIsThePeerOfBothOfItsConnectionsAndMakesTheCacheFolder) {
    test::TempDir folder;
    const test::ScopedEnvironment cache("XDG_CACHE_HOME");
    cache.set((folder / "cache").string());
    const std::filesystem::path report = folder / "report.txt";
    platform::ChildProcess command = platform::ChildProcess::launch(
        WALLPAPER_AGENT_COMMAND,
        {"--connections", "2", "--call", "handleDebugRequestFor:reply:", "--report", report.string(), KIT_TEST_EXTENSION},
        true);
    const pid_t commandPid = command.pid();
    ASSERT_EQ(waitForExit(command), 0) << command.standardError();

    std::ifstream file(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex shape(R"((\d)\thandleDebugRequestFor:reply:\t.*peer pid=(\d+) executable=(\S+) .*)");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, shape)) << lines[i];
        EXPECT_EQ(match[1].str(), std::to_string(i + 1));
        EXPECT_EQ(match[2].str(), std::to_string(commandPid));
        EXPECT_EQ(std::filesystem::path(match[3].str()), std::filesystem::canonical(WALLPAPER_AGENT_COMMAND));
    }

    // The folder its acquire requests name, this user's alone, as the extension takes it.
    for (const auto& made : {folder / "cache" / "WallpaperAgent", folder / "cache" / "WallpaperAgent" / "vov.azizid.Adarevo.extension"}) {
        struct stat status {};
        ASSERT_EQ(::lstat(made.c_str(), &status), 0) << made;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
        EXPECT_EQ(status.st_mode & 07777, 0700U) << made;
        EXPECT_EQ(status.st_uid, ::geteuid()) << made;
    }
    EXPECT_EQ(agentRequests::cacheDirectory().path(), (folder / "cache" / "WallpaperAgent" / "vov.azizid.Adarevo.extension").string());
}

// Whether process `pid` has ended (gone, or a zombie waiting to be reaped).
bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(FakeAgentProcess, TheExtensionEndsWhenItsAgentGoes) {
    // A short-lived agent process starts the extension and goes without a word.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t agent = ::fork();
    ASSERT_GE(agent, 0);
    if (agent == 0) {
        ::close(channel[0]);
        try {
            FakeAgent* leaked = new FakeAgent({KIT_TEST_EXTENSION, {}, false});
            const pid_t extension = leaked->extensionPid();
            std::error_code ignored;
            std::filesystem::remove_all(leaked->socketPath().parent_path(), ignored);
            (void)!::write(channel[1], &extension, sizeof(extension));
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    pid_t extension = -1;
    ASSERT_EQ(::read(channel[0], &extension, sizeof(extension)), static_cast<ssize_t>(sizeof(extension)));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(agent, &status, 0), agent);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasEnded(extension) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(hasEnded(extension));
}

TEST(FakeAgentProcess, TheRuntimeRefusesToStartWithoutItsAgentsSocket) {
    platform::ChildProcess extension = platform::ChildProcess::launch(KIT_TEST_EXTENSION, {}, true);
    EXPECT_EQ(waitForExit(extension), 2);
    EXPECT_THAT(extension.standardError(), HasSubstr("not a listening Unix stream socket"));
}

}  // namespace
}  // namespace vividra::kit
