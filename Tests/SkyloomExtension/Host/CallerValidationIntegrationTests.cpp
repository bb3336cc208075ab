// The caller check against real peers: processes that connect to a listening socket (the
// agent that started us, a copy of its executable run from elsewhere, files others could
// change, a process that has gone), the peer without credentials of a TCP connection, and
// credentials of a reused process id injected. Each refusal writes exactly its step's line.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/System/Processes.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Host/CallerValidation.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"
#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using callerValidation::CallerRequirement;
using callerValidation::ProcessIdentity;

kit::ConnectionOptions extensionSide() {
    return kit::ConnectionOptions{{std::string(kit::extensionProtocolName)}, "extension", {}, {}};
}

// A process connected to the fixture's socket, and the extension's end of its connection.
struct Peer {
    std::optional<platform::ChildProcess> process;
    std::shared_ptr<kit::Connection> connection;

    pid_t pid() const { return process->pid(); }
    ~Peer() {
        if (connection) connection->invalidate();
        if (process && process->isRunning()) process->terminate();
    }
};

class CallerValidationTest : public ::testing::Test {
protected:
    CallerValidationTest() {
        listener_ = platform::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath.string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
    }

    // Starts `executable`, which connects to the socket; returns once it has connected.
    std::unique_ptr<Peer> run(const fs::path& executable) {
        auto peer = std::make_unique<Peer>();
        peer->process.emplace(platform::ChildProcess::launch(executable, {socketPath.string()}, false));
        pollfd incoming{listener_.get(), POLLIN, 0};
        if (::poll(&incoming, 1, 10'000) != 1) {
            ADD_FAILURE() << executable << " did not connect";
            return peer;
        }
        peer->connection = kit::Connection::open(
            platform::FileDescriptor(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)), extensionSide());
        return peer;
    }
    // A copy of the peer program in a folder of its own, with `mode`.
    fs::path copyOfPeer(const std::string& name, fs::perms mode) {
        const fs::path copy = elsewhere / name;
        fs::copy_file(CALLER_PEER, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, mode);
        return copy;
    }
    static CallerRequirement requirementFor(pid_t agent) {
        return CallerRequirement{callerValidation::identityOf(agent), ::geteuid()};
    }

    // Checks `peer` against `requirement` with a log of its own; the log's lines.
    struct Outcome {
        bool accepted;
        std::vector<std::string> lines;
    };
    Outcome check(const std::optional<kit::PeerCredentials>& peer, const CallerRequirement& requirement) {
        const test::TempDir documents;
        ExtensionLog log(documents.path(), clock_);
        const bool accepted = callerValidation::isAcceptable(peer, requirement, log);
        std::vector<std::string> lines;
        if (fs::exists(log.logURL())) {
            std::istringstream text(test::readBytes(log.logURL()));
            for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("] ") + 2));
        }
        return {accepted, lines};
    }
    Outcome check(const Peer& peer, const CallerRequirement& requirement) {
        return check(peer.connection->peerCredentials(), requirement);
    }

    test::TempDir folder;
    const fs::path socketPath = folder / "extension.sock";
    test::TempDir elsewhere;

private:
    platform::FileDescriptor listener_;
    platform::ManualClock clock_{1'765'000'000.0};
};

TEST_F(CallerValidationTest, OnlyTheVeryProcessThatStartedTheExtensionIsAccepted) {
    const auto agent = run(CALLER_PEER);
    const CallerRequirement requirement = requirementFor(agent->pid());
    ASSERT_TRUE(requirement.agent);
    EXPECT_EQ(requirement.agent->executable, fs::path(CALLER_PEER));
    const Outcome accepted = check(*agent, requirement);
    EXPECT_TRUE(accepted.accepted);
    EXPECT_THAT(accepted.lines, IsEmpty());

    // The same bytes run from elsewhere are another process of another file.
    const auto copy = run(copyOfPeer("WallpaperAgent", fs::perms(0755)));
    EXPECT_THAT(check(*copy, requirement).lines,
                ElementsAre(fmt::format("  [Caller] REJECTED caller that is not the agent that started the extension "
                                        "(pid {})",
                                        copy->pid())));

    // Each part of the identity counts on its own: the copy against its own record, with
    // one part changed (as after an exec, or a reused id).
    struct Case {
        const char* name;
        void (*change)(ProcessIdentity&);
    };
    const Case cases[] = {
        {"another process id", [](ProcessIdentity& id) { id.pid += 1; }},
        {"another start time", [](ProcessIdentity& id) { id.startTime += 1; }},
        {"another executable path", [](ProcessIdentity& id) { id.executable = CALLER_PEER; }},
        {"another file at the same path", [](ProcessIdentity& id) { id.inode += 1; }},
        {"another file system", [](ProcessIdentity& id) { id.device += 1; }},
    };
    const CallerRequirement own = requirementFor(copy->pid());
    ASSERT_TRUE(check(*copy, own).accepted);
    for (const Case& c : cases) {
        CallerRequirement changed = own;
        c.change(*changed.agent);
        const Outcome outcome = check(*copy, changed);
        EXPECT_FALSE(outcome.accepted) << c.name;
        EXPECT_THAT(outcome.lines, ElementsAre(::testing::StartsWith("  [Caller] REJECTED caller that is not the agent")))
            << c.name;
    }
}

TEST_F(CallerValidationTest, EachRefusalWritesTheLineOfItsStep) {
    const auto agent = run(CALLER_PEER);
    const CallerRequirement requirement = requirementFor(agent->pid());
    const std::optional<kit::PeerCredentials> credentials = agent->connection->peerCredentials();
    ASSERT_TRUE(credentials && credentials->startTime);

    // A TCP connection carries no peer credentials.
    platform::FileDescriptor tcpListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(loopback);
    ASSERT_EQ(::bind(tcpListener.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)), 0);
    ASSERT_EQ(::getsockname(tcpListener.get(), reinterpret_cast<sockaddr*>(&loopback), &length), 0);
    ASSERT_EQ(::listen(tcpListener.get(), 1), 0);
    platform::FileDescriptor tcpClient(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(tcpClient.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)), 0);
    const auto tcp = kit::Connection::open(platform::FileDescriptor(::accept4(tcpListener.get(), nullptr, nullptr, SOCK_CLOEXEC)),
                                           extensionSide());

    kit::PeerCredentials unreadable = *credentials;
    unreadable.executable.clear();
    kit::PeerCredentials restarted = *credentials;  // the id now names a process started later
    restarted.startTime = *credentials->startTime + 1;
    CallerRequirement restartedAgent = requirement;
    restartedAgent.agent->startTime = *restarted.startTime;
    CallerRequirement otherUser = requirement;
    otherUser.user = ::geteuid() + 1;

    const auto groupWritable = run(copyOfPeer("group-writable", fs::perms(0775)));
    const auto othersWritable = run(copyOfPeer("others-writable", fs::perms(0757)));
    const auto gone = run(CALLER_PEER);
    const CallerRequirement goneAgent = requirementFor(gone->pid());
    gone->process->terminate();
    for (int i = 0; i < 10'000 && gone->process->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    struct Case {
        const char* name;
        std::optional<kit::PeerCredentials> peer;
        CallerRequirement requirement;
        std::string line;
    };
    std::vector<Case> cases{
        {"no peer credentials", tcp->peerCredentials(), requirement,
         "  [Caller] auditToken SPI unavailable — rejecting (fail-closed)"},
        {"the peer's executable unreadable", unreadable, requirement,
         "  [Caller] Could not derive peer SecCode (status 2) — rejecting (fail-closed)"},
        {"the peer's id reused", restarted, restartedAgent,
         "  [Caller] Could not derive peer SecCode (status 1) — rejecting (fail-closed)"},
        {"the peer has gone", gone->connection->peerCredentials(), goneAgent,
         "  [Caller] Could not derive peer SecCode (status 1) — rejecting (fail-closed)"},
        {"no agent recorded", credentials, CallerRequirement{std::nullopt, ::geteuid()},
         "  [Caller] Could not build anchor-apple requirement — rejecting (fail-closed)"},
        {"another user", credentials, otherUser, "  [Caller] REJECTED non-Apple caller (status 3)"},
        {"a file its group can change", groupWritable->connection->peerCredentials(),
         requirementFor(groupWritable->pid()), "  [Caller] REJECTED non-Apple caller (status 6)"},
        {"a file others can change", othersWritable->connection->peerCredentials(),
         requirementFor(othersWritable->pid()), "  [Caller] REJECTED non-Apple caller (status 6)"},
    };
    EXPECT_FALSE(tcp->peerCredentials());
    // Only root can give a file away: then a file of another owner is refused too.
    std::unique_ptr<Peer> foreign;
    if (::geteuid() == 0) {
        const fs::path file = copyOfPeer("foreign", fs::perms(0755));
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        foreign = run(file);
        cases.push_back({"a file of another owner", foreign->connection->peerCredentials(), requirementFor(foreign->pid()),
                         "  [Caller] REJECTED non-Apple caller (status 5)"});
    }
    for (const Case& c : cases) {
        const Outcome outcome = check(c.peer, c.requirement);
        EXPECT_FALSE(outcome.accepted) << c.name;
        EXPECT_THAT(outcome.lines, ElementsAre(c.line)) << c.name;
    }
    // Unchanged, the same peer passes: each case failed on its own step.
    EXPECT_TRUE(check(credentials, requirement).accepted);
}

TEST_F(CallerValidationTest, TheAgentListensInAFolderOnlyItsUserCanEnter) {
    kit::FakeAgent agent({.executable = KIT_TEST_EXTENSION});
    struct stat folderStatus {};
    ASSERT_EQ(::stat(agent.socketPath().parent_path().c_str(), &folderStatus), 0);
    EXPECT_EQ(folderStatus.st_mode & 07777, 0700U);
    EXPECT_EQ(folderStatus.st_uid, ::geteuid());
}

// In a child process of this program, whose parent is then the program that started it:
// nothing is recorded before the call, the parent after it, once.
bool recordsItsParent() {
    bool ok = !callerValidation::recordedRequirement().agent;
    ok = ok && callerValidation::recordedRequirement().user == ::geteuid();
    const CallerRequirement& recorded = callerValidation::recordStartingAgent();
    const auto parent = callerValidation::identityOf(::getppid());
    ok = ok && recorded.agent && parent && *recorded.agent == *parent;
    ok = ok && recorded.agent->pid == ::getppid();
    ok = ok && recorded.agent->executable == fs::read_symlink("/proc/self/exe");
    ok = ok && &callerValidation::recordStartingAgent() == &recorded;
    ok = ok && callerValidation::recordedRequirement().agent == recorded.agent;
    // A connection this process made itself is not its parent's.
    const auto ends = kit::Connection::pair(extensionSide(), extensionSide());
    const test::TempDir documents;
    ExtensionLog log(documents.path());
    ok = ok && !callerValidation::isAcceptable(*ends.first, callerValidation::recordedRequirement(), log);
    return ok;
}

TEST(CallerValidationRecord, TheParentIsRecordedOnceAndIsWhatPeersAreCheckedAgainst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(recordsItsParent() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(callerValidation::identityOf(-1));
    EXPECT_EQ(callerValidation::identityOf(::getpid())->executable, fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace vividra::extension
