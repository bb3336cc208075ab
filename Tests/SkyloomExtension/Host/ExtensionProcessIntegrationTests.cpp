// The real extension executable started by the fake agent in a temporary home: its
// start-up, the first settings push, the refusal of a caller that is not its agent (on an
// agent connection and on a surface channel), a bundle without the framework, display
// sleep over a private bus, and an early SIGTERM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <utility>

#include "Platform/System/Processes.hpp"
#include "SkyloomExtension/Host/SkyloomExtension.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "Support/BusService.hpp"
#include "Support/Environment.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"
#include "WallpaperExtensionKit/Surfaces/SharedBuffer.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* strangerVariable = "VIVIDRA_STRANGER_SOCKET";

// A stream socket connected to the Unix socket at `path`; none when it cannot connect.
std::optional<platform::FileDescriptor> connectedSocket(const std::string& path) {
    platform::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (!socket.isOpen() || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return std::nullopt;
    return socket;
}

// Run as a stranger (a copy of this program started by a test below with the socket in
// `strangerVariable`): connects to the extension and exits 0 when the extension ends the
// connection unanswered, 1 when it keeps it. Does nothing in a normal run.
[[maybe_unused]] const int strangerRun = [] {
    const char* socket = std::getenv(strangerVariable);
    if (!socket) return 0;
    int status = 1;
    try {
        if (auto connected = connectedSocket(socket)) {
            std::optional<kit::AgentSession> session;
            try {
                session.emplace(std::move(*connected));
            } catch (const kit::TransportError& error) {
                std::fprintf(stderr, "ended while opening: %s\n", error.what());  // ended before the hellos
            }
            if (!session) std::_Exit(0);
            const auto result = session->call("handleNotificationWithNamed:reply:", {kit::Value::text("stranger")});
            const bool closed = session->waitUntilClosed(5s);
            std::fprintf(stderr, "answered %d, closed %d\n", result.ok(), closed);
            status = !result.ok() && closed ? 0 : 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stranger: %s\n", error.what());
        status = 1;
    }
    std::_Exit(status);
}();

// The lines of an extension log without their time stamps.
std::vector<std::string> logLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto stamp = line.find("] ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    return lines;
}

// The first object of class `name` in a reply, wherever it lies (optionals, lists).
const kit::Object* objectNamed(const kit::Reflection& value, std::string_view name) {
    if (const kit::Value* own = value.value()) {
        if (const kit::Object* object = own->asObject(); object && object->className == name) return object;
    }
    for (const auto& child : value.children())
        if (const kit::Object* found = objectNamed(child.value, name)) return found;
    return nullptr;
}

// The context id of the remote context an acquire reply names (its "box").
std::optional<std::uint32_t> contextIdIn(const kit::Value& reply) {
    const kit::Object* context = objectNamed(kit::Reflection(reply), "WallpaperRemoteContextXPC");
    const kit::Value* box = context ? context->field("box") : nullptr;
    return box ? box->asUnsigned32() : std::nullopt;
}

// The agent's end of a surface: counts the frames and hands back the one shown before,
// as the presenter does.
class FrameCounter final : public surfaces::SurfacePresenter {
public:
    void buffersArrived(std::uint32_t, std::uint32_t generation, const surfaces::PixelLayout&,
                        const std::vector<int>& descriptors) override {
        std::lock_guard lock(mutex_);
        generation_ = generation;
        buffers_ = static_cast<int>(descriptors.size());
        shown_.reset();
    }
    bool frameArrived(std::uint32_t, std::uint32_t generation, int index) override {
        std::shared_ptr<surfaces::SurfaceClient> client;
        std::optional<int> previous;
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_ || index < 0 || index >= buffers_) return false;
            previous = std::exchange(shown_, index);
            client = client_.lock();
        }
        if (previous && client) client->handBack(generation, *previous);
        frames_.fetch_add(1);
        return true;
    }
    void invalidated(std::uint32_t) override {}

    void attach(const std::shared_ptr<surfaces::SurfaceClient>& client) {
        std::lock_guard lock(mutex_);
        client_ = client;
    }
    int frames() const { return frames_.load(); }
    int buffers() {
        std::lock_guard lock(mutex_);
        return buffers_;
    }
    // Waits until no frame has come for `quiet`; false when frames still come after `limit`.
    bool becomesStill(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int seen = frames();
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            if (const int now = frames(); now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since >= quiet) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::uint32_t generation_ = 0;
    int buffers_ = 0;
    std::optional<int> shown_;
    std::weak_ptr<surfaces::SurfaceClient> client_;
    std::atomic<int> frames_{0};
};

constexpr const char* surfaceStrangerVariable = "VIVIDRA_STRANGER_SURFACE";

// Run as a stranger (a copy of this program started by a test below with "<socket>
// <context id>" in `surfaceStrangerVariable`): opens a surface channel to that context and
// exits 0 when the extension ends it without sending a buffer, 1 otherwise.
[[maybe_unused]] const int surfaceStrangerRun = [] {
    const char* target = std::getenv(surfaceStrangerVariable);
    if (!target) return 0;
    int status = 1;
    try {
        const std::string text = target;
        const auto space = text.rfind(' ');
        const auto contextId = static_cast<std::uint32_t>(std::stoul(text.substr(space + 1)));
        if (auto connected = connectedSocket(text.substr(0, space))) {
            FrameCounter frames;
            std::shared_ptr<surfaces::SurfaceClient> client;
            try {
                client = surfaces::SurfaceClient::open(std::move(*connected), contextId, frames);
            } catch (const kit::TransportError& error) {
                std::fprintf(stderr, "ended while opening: %s\n", error.what());  // ended before the hellos
            }
            const bool ended = !client || test::eventually([&] { return !client->isConnected(); }, 5s);
            std::fprintf(stderr, "ended %d, buffers %d, frames %d\n", ended, frames.buffers(), frames.frames());
            status = ended && frames.buffers() == 0 && frames.frames() == 0 ? 0 : 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stranger: %s\n", error.what());
        status = 1;
    }
    std::_Exit(status);
}();

class ExtensionProcess : public ::testing::Test {
protected:
    ExtensionProcess() {
        ::chmod(runtime.path().c_str(), 0700);
        homeVariable.set(home.path().string());
        runtimeVariable.set(runtime.path().string());
        cacheVariable.set((home.path() / ".cache").string());
        configVariable.set((home.path() / ".config").string());
        dataVariable.set((home.path() / ".local/share").string());
        // No bus unless a test starts one.
        systemBusVariable.set("unix:path=" + (home.path() / "no-bus").string());
        sessionBusVariable.set("unix:path=" + (home.path() / "no-bus").string());
    }

    static fs::path extension() { return SKYLOOM_EXTENSION_EXECUTABLE; }
    fs::path documents() const { return home.path() / ExtensionContainer::documentsPath; }
    std::vector<std::string> log() const { return logLines(documents() / "extension.log"); }
    bool eventuallyLogged(const std::string& line, std::chrono::milliseconds limit = 10s) const {
        return test::eventually(
            [&] {
                const auto lines = log();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            limit);
    }

    // A video of the library the extension scans (before it starts): its identifier.
    std::string addVideo() const {
        ExtensionLog testLog(home.path() / "test-log");
        VideoLibrary library(documents(), platform::SystemClock::shared(), testLog);
        const auto video = library.addVideo(test::clip("process-sleep.mp4", 320, 180, 10, 3.0));
        EXPECT_TRUE(video);
        return video.value_or("");
    }
    // The context of surface `surface` showing `video` (320 × 180 at scale 1), acquired
    // through `session`.
    static std::optional<std::uint32_t> acquire(kit::AgentSession& session, const std::string& video,
                                                std::string_view surface) {
        auto creation = kit::agentRequests::Creation::forChoice(video);
        creation.destination = kit::agentRequests::Destination{{320, 180}, 1.0, std::nullopt};
        const auto reply = session.call("acquireWithId:request:reply:",
                                        {kit::agentRequests::surfaceID(*kit::Uuid::parse(surface)),
                                         kit::agentRequests::creationRequest(creation)});
        EXPECT_TRUE(reply.ok());
        const kit::Value replied = kit::Value::list(reply.arguments());
        const auto contextId = contextIdIn(replied);
        EXPECT_TRUE(contextId) << kit::describe(replied);
        return contextId;
    }
    // Runs a copy of this program from the temporary home (so another program than the
    // agent's) as the stranger that `variable` set to `value` makes it, until it ends.
    platform::ChildProcess runStranger(const char* variable, const std::string& value) const {
        const fs::path stranger = home.path() / "bin" / "WallpaperAgent";
        fs::create_directories(stranger.parent_path());
        fs::copy_file("/proc/self/exe", stranger, fs::copy_options::skip_existing);
        fs::permissions(stranger, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        test::ScopedEnvironment setting{variable};
        setting.set(value);
        auto run = platform::ChildProcess::launch(stranger, {}, true);
        setting.unset();
        EXPECT_TRUE(test::eventually([&] { return !run.isRunning(); }, 20s));
        return run;
    }
    // The log refused process `pid` as a caller that is not the agent, then said so.
    void expectRefusedInLog(pid_t pid) const {
        const std::string refusal = fmt::format(
            "  [Caller] REJECTED caller that is not the agent that started the extension (pid {})", pid);
        ASSERT_TRUE(eventuallyLogged("XPC rejected: untrusted caller"));
        const auto lines = log();
        const auto found = std::find(lines.begin(), lines.end(), refusal);
        ASSERT_NE(found, lines.end()) << ::testing::PrintToString(lines);
        ASSERT_NE(found + 1, lines.end());
        EXPECT_EQ(*(found + 1), "XPC rejected: untrusted caller");
    }

    test::TempDir home;
    test::TempDir runtime;
    test::ScopedEnvironment homeVariable{"HOME"};
    test::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR"};
    test::ScopedEnvironment cacheVariable{"XDG_CACHE_HOME"};
    test::ScopedEnvironment configVariable{"XDG_CONFIG_HOME"};
    test::ScopedEnvironment dataVariable{"XDG_DATA_HOME"};
    test::ScopedEnvironment systemBusVariable{"DBUS_SYSTEM_BUS_ADDRESS"};
    test::ScopedEnvironment sessionBusVariable{"DBUS_SESSION_BUS_ADDRESS"};
};

TEST_F(ExtensionProcess, StartsUpAndPushesTheSettingsTwoSecondsLaterThenInvalidatesTheSnapshots) {
    const auto start = std::chrono::steady_clock::now();
    kit::FakeAgent agent({.executable = extension()});
    auto session = agent.connect();

    const auto pushes = session->waitForCalls("updateSettingsViewModels:reply:", 1, 15s);
    ASSERT_EQ(pushes.size(), 1U);
    EXPECT_GE(pushes[0].received - start, 2s);
    const auto invalidations = session->waitForCalls("invalidateSnapshotsWithReply:", 1, 5s);
    ASSERT_FALSE(invalidations.empty());
    EXPECT_GE(invalidations.back().received, pushes[0].received);
    // The pushed object is the framework's view models.
    const kit::Value pushed = kit::Value::list(pushes[0].arguments);
    EXPECT_NE(objectNamed(kit::Reflection(pushed), "WallpaperSettingsViewModelsXPC"), nullptr) << kit::describe(pushed);

    const auto lines = log();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0], fmt::format("INIT (PID: {}) — WallpaperExtensionKit loaded", agent.extensionPid()));
    EXPECT_EQ(lines[1], "  [SelfCheck] Runtime layout OK — all 5 critical classes present");
    // A missing bus is said once each.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("[Extension] System bus unavailable"); }),
              1);
    EXPECT_THAT(agent.faults(), IsEmpty());
    EXPECT_EQ(agent.terminateExtension(), 0);
}

TEST_F(ExtensionProcess, ACopyOfTheAgentRunFromElsewhereIsRefusedAndTheAgentIsNot) {
    kit::FakeAgent agent({.executable = extension()});
    auto session = agent.connect();

    auto run = runStranger(strangerVariable, agent.socketPath().string());
    EXPECT_EQ(run.terminationStatus(), 0) << run.standardError();
    expectRefusedInLog(run.pid());

    // The agent's own connection still works.
    EXPECT_TRUE(session->call("handleNotificationWithNamed:reply:", {kit::Value::text("agent")}).ok());
    EXPECT_THAT(agent.faults(), IsEmpty());
}

TEST_F(ExtensionProcess, WithoutTheFrameworkItSaysSoOnceAndStillAcceptsConnections) {
    const fs::path bundle = home.path() / "Copy" / "SkyloomExtension.appex" / "Contents";
    fs::create_directories(bundle / "MacOS");
    fs::copy_file(extension(), bundle / "MacOS" / "SkyloomExtension");
    kit::FakeAgent agent({.executable = bundle / "MacOS" / "SkyloomExtension"});
    auto session = agent.connect();

    EXPECT_TRUE(session->call("handleNotificationWithNamed:reply:", {kit::Value::text("x")}).ok());
    ASSERT_TRUE(test::eventually([&] {
        const auto lines = log();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  MISSING types: "); });
    }));
    const auto lines = log();
    const std::string failed = fmt::format("INIT (PID: {}) — dlopen failed: ", agent.extensionPid());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with(failed)) << lines[0];
    EXPECT_THAT(lines[0], HasSubstr("WallpaperExtensionKit.framework/WallpaperExtensionKit"));
    // Nothing else of the start-up ran: the connection's set-up lines follow at once.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_TRUE(lines[1].starts_with("  MISSING types: ")) << ::testing::PrintToString(lines);
    for (const char* name : {"WallpaperRemoteContextXPC", "WallpaperSnapshotXPC", "WallpaperCreationRequestXPC",
                             "WallpaperSettingsViewModelsXPC", "WallpaperIDXPC"})
        EXPECT_THAT(lines[1], HasSubstr(name));
    EXPECT_FALSE(fs::exists(documents() / "library.json"));  // the library was not scanned
    EXPECT_THAT(agent.faults(), IsEmpty());
}

TEST_F(ExtensionProcess, TheLayoutCheckNamesTheMissingClassesInListOrder) {
    ExtensionLog testLog(home.path());
    kit::ClassRegistry full(KIT_FULL_FRAMEWORK);
    EXPECT_THAT(SkyloomExtension::verifyRuntimeLayout(full, testLog), IsEmpty());
    kit::ClassRegistry variant(KIT_VARIANT_FRAMEWORK);  // lacks the second and the fifth
    EXPECT_THAT(SkyloomExtension::verifyRuntimeLayout(variant, testLog),
                ::testing::ElementsAre("WallpaperSnapshotXPC", "WallpaperIDXPC"));
    EXPECT_THAT(logLines(home.path() / "extension.log"),
                ::testing::ElementsAre("  [SelfCheck] Runtime layout OK — all 5 critical classes present",
                                       "  [SelfCheck] UNSUPPORTED RUNTIME — missing: WallpaperSnapshotXPC, "
                                       "WallpaperIDXPC. Rendering/snapshots may be degraded."));
}

TEST_F(ExtensionProcess, PrepareForSleepStopsASurfacesFramesAndTheWakeResumesThem) {
    test::PrivateBus bus;
    systemBusVariable.set(bus.address());
    sessionBusVariable.set(bus.address());
    static const sd_bus_vtable nothing[] = {SD_BUS_VTABLE_START(0), SD_BUS_VTABLE_END};
    test::BusService logind(bus.address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", nothing, nullptr);
    auto prepareForSleep = [&](bool starting) {
        return logind.with([&](sd_bus* bus) {
            return sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", "b", static_cast<int>(starting));
        });
    };

    const std::string video = addVideo();
    kit::FakeAgent agent({.executable = extension()});
    auto session = agent.connect();
    const auto contextId = acquire(*session, video, "5A1F0000-0000-4000-8000-000000000001");
    ASSERT_TRUE(contextId);

    FrameCounter frames;
    auto client = surfaces::SurfaceClient::open(agent.openSocket(), *contextId, frames);
    frames.attach(client);
    ASSERT_TRUE(test::eventually([&] { return frames.frames() >= 5; }, 15s)) << frames.frames();

    ASSERT_GE(prepareForSleep(true), 0);
    ASSERT_TRUE(eventuallyLogged("[Extension] Displays asleep — paused all renderers"));
    ASSERT_TRUE(frames.becomesStill(400ms, 5s));
    const int asleep = frames.frames();

    ASSERT_GE(prepareForSleep(false), 0);
    ASSERT_TRUE(eventuallyLogged("[Extension] Displays awake — recomputed policy (locked: false)"));
    EXPECT_TRUE(test::eventually([&] { return frames.frames() >= asleep + 3; }, 10s)) << asleep;
    EXPECT_THAT(agent.faults(), IsEmpty());
}

// A surface channel passes the same caller check as the agent's connections: a copy of
// the agent program run from elsewhere names a live context and is refused before it
// sees a buffer, with the check's lines; the agent's own channel still gets the frames.
TEST_F(ExtensionProcess, ASurfaceChannelFromAnotherProcessIsRefused) {
    const std::string video = addVideo();
    kit::FakeAgent agent({.executable = extension()});
    auto session = agent.connect();
    const auto contextId = acquire(*session, video, "5A1F0000-0000-4000-8000-000000000002");
    ASSERT_TRUE(contextId);

    auto run = runStranger(surfaceStrangerVariable, fmt::format("{} {}", agent.socketPath().string(), *contextId));
    EXPECT_EQ(run.terminationStatus(), 0) << run.standardError();
    expectRefusedInLog(run.pid());

    FrameCounter frames;
    auto client = surfaces::SurfaceClient::open(agent.openSocket(), *contextId, frames);
    frames.attach(client);
    EXPECT_TRUE(test::eventually([&] { return frames.frames() >= 2; }, 15s)) << frames.frames();
    EXPECT_THAT(agent.faults(), IsEmpty());
}

// SIGTERM at once after the start, before the extension's runtime runs, still ends it in
// order: the runtime reads it on its loop and the exit status is 0, not the signal's.
TEST_F(ExtensionProcess, ASigtermRightAfterTheStartEndsItInOrder) {
    kit::FakeAgent agent({.executable = extension()});
    ASSERT_EQ(::kill(agent.extensionPid(), SIGTERM), 0);
    EXPECT_EQ(agent.waitForExtensionExit(20s), 0) << agent.extensionStandardError();
    EXPECT_THAT(agent.extensionStandardError(), HasSubstr("ending on a signal"));
}


// The end of the process while it renders, and a start that finds its starter gone.
class ExtensionShutdown : public ExtensionProcess {};

// SIGTERM right after four acquires: every renderer is stopped and joined before the
// process's static objects go, so no round ends in a crash (a signal status).
TEST_F(ExtensionShutdown, ASigtermJustAfterFourAcquiresEndsCleanlyEveryRound) {
    const std::string video = addVideo();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        kit::FakeAgent agent({.executable = extension()});
        auto session = agent.connect();
        for (const char* surface : {"0a000000-0000-4000-8000-000000000001", "0a000000-0000-4000-8000-000000000002",
                                    "0a000000-0000-4000-8000-000000000003", "0a000000-0000-4000-8000-000000000004"}) {
            acquire(*session, video, surface);
        }
        const auto status = agent.terminateExtension(30s);
        ASSERT_EQ(status, 0) << agent.extensionStandardError();
    }
}

// The process that made the listening socket started the extension and ended before the
// extension's `main` ran: its adopter (this process, a subreaper as a session manager is)
// is not the agent, and the extension ends without serving anyone.
TEST_F(ExtensionShutdown, AnExtensionWhoseStarterHasGoneDoesNotStartForItsAdopter) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const fs::path socketPath = runtime.path() / "orphan.sock";
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t starter = ::fork();
    if (starter == 0) {
        // Only calls that are safe after a fork: listen, start the extension stopped before
        // its first instruction of `main`, tell its id, end.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(3);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, listener, 3);
        const std::string program = extension().string();
        char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t child = -1;
        if (::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ) != 0) ::_exit(4);
        ::kill(child, SIGSTOP);
        [[maybe_unused]] const auto written = ::write(report[1], &child, sizeof(child));
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t orphan = -1;
    ASSERT_EQ(::read(report[0], &orphan, sizeof(orphan)), static_cast<ssize_t>(sizeof(orphan)));
    ::close(report[0]);
    int starterStatus = -1;
    ASSERT_EQ(::waitpid(starter, &starterStatus, 0), starter);
    ASSERT_TRUE(WIFEXITED(starterStatus) && WEXITSTATUS(starterStatus) == 0);

    // Adopted by this process now; let it run.
    ASSERT_EQ(::kill(orphan, SIGCONT), 0);
    int status = -1;
    const bool ended = test::eventually([&] { return ::waitpid(orphan, &status, WNOHANG) == orphan; }, 20s);
    if (!ended) {
        ::kill(orphan, SIGKILL);
        ::waitpid(orphan, &status, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(ended) << "the extension served its adopter";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // It never made its principal: no start-up line.
    for (const std::string& line : log()) EXPECT_FALSE(line.starts_with("INIT")) << line;
}

class ConnectionBackpressureProcess : public ExtensionProcess {};

// Peers that connect and never say hello: each waits on its own, so the agent's own
// connection is accepted and answered while they are still silent, and none of them is
// ever handed on as a connection of the agent's.
TEST_F(ConnectionBackpressureProcess, SilentPeersDoNotHoldUpTheAgentAndAreClosed) {
    fs::create_directories(documents());
    std::ofstream(documents() / "VERBOSE_LOG").put('\n');
    kit::FakeAgent agent({.executable = extension()});
    std::vector<platform::FileDescriptor> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(agent.openSocket());

    auto session = agent.connect();
    const auto result = session->call("handleNotificationWithNamed:reply:", {kit::Value::text("ping")});
    EXPECT_TRUE(result.ok());
    const auto accepted = [&] {
        const auto lines = log();
        return std::count(lines.begin(), lines.end(), "XPC accepted with full protocol");
    };
    // The line is written just after the connection is resumed, so the reply can come first.
    EXPECT_TRUE(test::eventually([&] { return accepted() == 1; })) << accepted();

    // Past the bound of a hello the extension closes each of them, never accepting one.
    for (const auto& socket : silent) {
        const bool closed = test::eventually(
            [&] {
                pollfd fd{socket.get(), POLLIN, 0};
                if (::poll(&fd, 1, 0) <= 0) return false;
                char buffer[4096];
                return ::recv(socket.get(), buffer, sizeof(buffer), MSG_DONTWAIT) == 0;
            },
            40s);
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(accepted(), 1);
    EXPECT_EQ(agent.terminateExtension(), 0);
}

}  // namespace
}  // namespace vividra::extension
