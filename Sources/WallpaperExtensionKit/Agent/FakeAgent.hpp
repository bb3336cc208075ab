#pragma once
// The fake wallpaper agent that drives an extension in tests (and the `WallpaperAgent`
// command): it starts the extension executable with a listening socket in a private
// folder, opens connections to it, makes any of the extension's 21 calls with requests
// shaped as the agent's (AgentRequests), records the replies, answers the extension's
// calls to the agent with a reply, an error, a delay or silence as the test sets, and
// keeps a list of faults: a call that got no reply, and a reply that came twice.
//
//     kit::FakeAgent agent({.executable = extensionPath});
//     auto session = agent.connect();
//     const auto result = session->call("acquireWithId:request:reply:",
//         {agentRequests::surfaceID(uuid), agentRequests::creationRequest(
//             agentRequests::Creation::forChoice("skyloom-desktop"))});
//     EXPECT_THAT(agent.faults(), IsEmpty());

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/System/Processes.hpp"
#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

namespace vividra::kit {

// How the agent answers one of its operations.
struct AgentAnswer {
    enum class Mode {
        reply,    // at once, without error
        error,    // at once, with `error`
        delay,    // held until `AgentSession::releaseDelayed()`, then answered without error
        silence,  // never answered while the connection lasts
    };
    Mode mode = Mode::reply;
    Error error{"WallpaperAgent", 1, "The agent declined."};
};

// A call the extension made to the agent.
struct AgentCall {
    std::string selector;
    List arguments;
    // When it arrived (the steady clock).
    std::chrono::steady_clock::time_point received;
};

// A reply the agent received to one of its calls.
struct RecordedReply {
    std::string selector;
    CallResult result;
};

// One connection of the agent to an extension.
class AgentSession {
public:
    // Opens the agent's end on a connected socket and resumes it.
    explicit AgentSession(platform::FileDescriptor socket);
    ~AgentSession();
    AgentSession(const AgentSession&) = delete;
    AgentSession& operator=(const AgentSession&) = delete;

    // Makes a call and waits for its outcome, which is also recorded.
    CallResult call(const std::string& selector, List arguments);
    // Makes a call; `onReply` (optional) runs on the connection's queue.
    void callAsync(const std::string& selector, List arguments, std::function<void(CallResult)> onReply = nullptr);

    // How the agent answers `selector` ("updateSettingsViewModels:reply:",
    // "invalidateSnapshotsWithReply:", "requestReadOnlyAccessTo:reply:"); a reply by default.
    void setAnswer(const std::string& selector, AgentAnswer answer);
    // Answers every delayed call (without error).
    void releaseDelayed();
    // The extension's calls so far; `waitForCalls` waits (at most `limit`) until at least
    // `count` calls of `selector` arrived and returns them.
    std::vector<AgentCall> calls() const;
    std::vector<AgentCall> waitForCalls(const std::string& selector, std::size_t count,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    std::vector<RecordedReply> replies() const;
    std::vector<std::string> faults() const;

    // Ends the connection; calls still waiting fail, and count as faults (no reply).
    void close();
    // Waits (at most `limit`) until the extension ended the connection.
    bool waitUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    const std::shared_ptr<Connection>& connection() const { return connection_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<Connection> connection_;
};

struct FakeAgentOptions {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    // Keeps what the extension writes to standard error (`extensionStandardError()`).
    bool captureStandardError = true;
};

class FakeAgent {
public:
    // Makes the private folder (0700, in $XDG_RUNTIME_DIR, else the temporary folder),
    // listens on "extension.sock" in it and starts the extension with that socket as
    // descriptor 3. Throws std::system_error when any of it fails.
    explicit FakeAgent(FakeAgentOptions options);
    // Closes every session, asks the extension to end (SIGTERM), waits for it (at most
    // 10 s) and removes the folder.
    ~FakeAgent();
    FakeAgent(const FakeAgent&) = delete;
    FakeAgent& operator=(const FakeAgent&) = delete;

    // Opens a new connection to the extension.
    std::shared_ptr<AgentSession> connect();
    // A socket connected to the extension, for a connection of another kind (a surface
    // channel). Throws std::system_error when it cannot connect.
    platform::FileDescriptor openSocket() const;
    const std::vector<std::shared_ptr<AgentSession>>& sessions() const { return sessions_; }
    // The faults of every session, each prefixed with the session's number ("1: …").
    std::vector<std::string> faults() const;

    pid_t extensionPid() const { return process_->pid(); }
    const std::filesystem::path& socketPath() const { return socketPath_; }
    // Asks the extension to end and waits (at most `limit`) for its exit status.
    std::optional<int> terminateExtension(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits (at most `limit`) for the extension to end by itself.
    std::optional<int> waitForExtensionExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string extensionStandardError();

private:
    std::filesystem::path folder_;
    std::filesystem::path socketPath_;
    platform::FileDescriptor listener_;
    std::optional<platform::ChildProcess> process_;
    std::vector<std::shared_ptr<AgentSession>> sessions_;
};

}  // namespace vividra::kit
