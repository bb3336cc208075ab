/*
 * Plays the wallpaper agent's side toward an extension process. FakeAgent makes a private folder
 * holding a listening UNIX socket, launches the extension with that listener, and opens sessions
 * by connecting to the socket. Each AgentSession wraps a Connection whose exported object answers
 * calls from the agentOperations table, following a per-selector AgentAnswer mode (reply, error,
 * delay or silence). Calls, replies and faults go into one shared State guarded by a single mutex
 * and condition variable. Handlers hold only weak pointers to that State, so callbacks after the
 * session is gone do nothing.
 */
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace vividra::kit {

namespace {

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating NUL, so a path of exactly sizeof(sun_path) bytes is
    // rejected too.
    if (text.size() >= sizeof(address.sun_path)) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path too long: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::filesystem::path runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only if it is absolute and an existing directory; otherwise the
    // system temporary directory is used.
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute() && std::filesystem::is_directory(runtime)) {
        return runtime;
    }
    return std::filesystem::temp_directory_path();
}

// Waits until `done` holds, looking every millisecond, at most `limit`.
template <typename Predicate>
bool pollUntil(Predicate done, std::chrono::milliseconds limit) {
    // steady_clock keeps wall-clock changes from moving the deadline. done is checked before the
    // deadline, so a condition already true succeeds even with a zero limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

struct AgentSession::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, AgentAnswer> answers;
    std::vector<Reply> delayed;
    std::vector<Reply> silenced;  // kept unanswered while the connection lasts
    std::vector<AgentCall> calls;
    std::vector<RecordedReply> replies;
    std::vector<std::string> faults;
    bool closed = false;

    void fault(std::string text) {
        const std::lock_guard lock(mutex);
        faults.push_back(std::move(text));
    }

    // Every result is recorded, but only dropped replies and ended connections also count as
    // faults.
    void record(const std::string& selector, const CallResult& result) {
        const std::lock_guard lock(mutex);
        replies.push_back(RecordedReply{selector, result});
        if (!result.ok() && (result.error().reason() == TransportError::Reason::replyDropped ||
                             result.error().reason() == TransportError::Reason::connectionEnded)) {
            faults.push_back(fmt::format("no reply to {}: {}", selector, result.error().what()));
        }
    }

    // The agent's side of its own protocol. A held reply is stored together with the
    // record of its call, so that whoever saw the call can release the reply.
    void answer(IncomingCall call, Reply reply) {
        const Operation* operation = findOperation(agentOperations, call.selector);
        // An operation counts as known only if the selector is in the table and the argument count
        // matches.
        const bool known = operation != nullptr && call.arguments.size() == operation->argumentCount;
        AgentAnswer how;
        {
            const std::lock_guard lock(mutex);
            // Every call is recorded with its arrival time, known or not, before any reply goes
            // out.
            calls.push_back(AgentCall{call.selector, call.arguments, std::chrono::steady_clock::now()});
            // Selectors without a configured answer use a default-constructed AgentAnswer.
            if (auto found = answers.find(call.selector); found != answers.end()) how = found->second;
            if (known && operation->reply != ReplyShape::none) {
                if (how.mode == AgentAnswer::Mode::delay) delayed.push_back(reply);
                if (how.mode == AgentAnswer::Mode::silence) silenced.push_back(reply);
            }
        }
        // Notified after the lock is released; this wakes waitForCalls.
        changed.notify_all();
        if (!known) {
            reply.refuse("unknown operation " + call.selector);
            return;
        }
        // Operations without a reply shape get nothing sent back.
        if (operation->reply == ReplyShape::none) return;
        // In delay and silence modes nothing is sent here; the reply waits in delayed or silenced.
        if (how.mode == AgentAnswer::Mode::reply) {
            reply.send(replyArguments(operation->reply, std::nullopt, std::nullopt, std::nullopt));
        } else if (how.mode == AgentAnswer::Mode::error) {
            reply.send(replyArguments(operation->reply, std::nullopt, std::nullopt, how.error));
        }
    }
};

AgentSession::AgentSession(platform::FileDescriptor socket) : state_(std::make_shared<State>()) {
    // The exported object and all three handlers are installed before resume(), so incoming
    // traffic finds them in place.
    connection_ = Connection::open(std::move(socket), ConnectionOptions{{std::string(agentProtocolName)}, "agent", {}, {}});
    std::weak_ptr<State> weak = state_;
    connection_->setExportedObject(
        [weak](IncomingCall call, Reply reply) {
            if (const auto state = weak.lock()) state->answer(std::move(call), std::move(reply));
        },
        allowedClassSet([](std::string_view) { return true; }));
    connection_->setProtocolFaultHandler([weak](const std::string& text) {
        if (const auto state = weak.lock()) state->fault(text);
    });
    connection_->setInvalidationHandler([weak] {
        const auto state = weak.lock();
        if (!state) return;
        std::vector<Reply> held;
        {
            const std::lock_guard lock(state->mutex);
            state->closed = true;
            // Silenced replies are taken out under the lock and released when this handler
            // returns, after the lock is dropped.
            held.swap(state->silenced);
        }
        state->changed.notify_all();
    });
    connection_->resume();
}

AgentSession::~AgentSession() { close(); }

CallResult AgentSession::call(const std::string& selector, List arguments) {
    // Blocks until the result arrives, then records it.
    CallResult result = connection_->callAndWait(selector, std::move(arguments));
    state_->record(selector, result);
    return result;
}

void AgentSession::callAsync(const std::string& selector, List arguments, std::function<void(CallResult)> onReply) {
    std::weak_ptr<State> weak = state_;
    // The selector is captured by value for recording. onReply runs even if the session's state no
    // longer exists.
    connection_->call(selector, std::move(arguments), [weak, selector, onReply = std::move(onReply)](CallResult result) {
        if (const auto state = weak.lock()) state->record(selector, result);
        if (onReply) onReply(std::move(result));
    });
}

void AgentSession::setAnswer(const std::string& selector, AgentAnswer answer) {
    const std::lock_guard lock(state_->mutex);
    // Replaces any earlier answer for the selector; it only affects calls that arrive afterwards.
    state_->answers[selector] = std::move(answer);
}

void AgentSession::releaseDelayed() {
    std::vector<Reply> delayed;
    {
        const std::lock_guard lock(state_->mutex);
        // Only replies held so far are released; later delayed calls wait for the next call to
        // this method.
        delayed.swap(state_->delayed);
    }
    for (const Reply& reply : delayed) {
        const Operation* operation = findOperation(agentOperations, reply.selector());
        // A held reply whose selector is no longer in the table is sent with the error shape.
        reply.send(replyArguments(operation ? operation->reply : ReplyShape::error, std::nullopt, std::nullopt,
                                  std::nullopt));
    }
}

std::vector<AgentCall> AgentSession::calls() const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<AgentCall> AgentSession::waitForCalls(const std::string& selector, std::size_t count,
                                                  std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    std::vector<AgentCall> matching;
    // Every wake-up rescans all recorded calls, including those from before the wait. On timeout
    // the matching calls found so far are returned, possibly fewer than count.
    state_->changed.wait_for(lock, limit, [&] {
        matching.clear();
        for (const AgentCall& call : state_->calls) {
            if (call.selector == selector) matching.push_back(call);
        }
        return matching.size() >= count;
    });
    return matching;
}

std::vector<RecordedReply> AgentSession::replies() const {
    const std::lock_guard lock(state_->mutex);
    return state_->replies;
}

std::vector<std::string> AgentSession::faults() const {
    const std::lock_guard lock(state_->mutex);
    return state_->faults;
}

void AgentSession::close() { connection_->invalidate(); }

bool AgentSession::waitUntilClosed(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // True once the connection is invalidated, false if limit passes first.
    return state_->changed.wait_for(lock, limit, [&] { return state_->closed; });
}

FakeAgent::FakeAgent(FakeAgentOptions options) {
    std::string pattern = (runtimeFolder() / "wallpaper-agent-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in pattern.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make the agent's folder");
    }
    folder_ = pattern;  // mkdtemp makes it 0700
    socketPath_ = folder_ / "extension.sock";
    listener_ = platform::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(socketPath_);
    if (!listener_.isOpen() || ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_.get(), 16) != 0) {
        // errno is saved before remove_all can overwrite it.
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw std::system_error(error, std::generic_category(), "cannot listen on " + socketPath_.string());
    }
    try {
        // The extension reads its termination signals on its runtime's loop: they wait,
        // blocked, from its first instruction on, so that an early SIGTERM still ends it
        // in order.
        process_.emplace(platform::ChildProcess::launch(
            options.executable, options.arguments,
            platform::LaunchOptions{options.captureStandardError, {listener_.get()}, {SIGTERM, SIGINT}}));
    } catch (...) {
        std::error_code ignored;
        // If the launch fails, the folder is removed before the exception is passed on.
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

FakeAgent::~FakeAgent() {
    // Sessions are closed before the extension is terminated, and the socket goes when the folder
    // is removed.
    for (const auto& session : sessions_) session->close();
    sessions_.clear();
    if (process_ && process_->isRunning()) terminateExtension();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

platform::FileDescriptor FakeAgent::openSocket() const {
    // A new client socket per call. This process never accepts on the listener, so the connection
    // is taken by the launched child that holds it.
    platform::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(socketPath_);
    if (!socket.isOpen() || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot connect to " + socketPath_.string());
    }
    return socket;
}

std::shared_ptr<AgentSession> FakeAgent::connect() {
    auto session = std::make_shared<AgentSession>(openSocket());
    // Kept so the destructor can close the session and faults() can number it.
    sessions_.push_back(session);
    return session;
}

std::vector<std::string> FakeAgent::faults() const {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        // Sessions are numbered from 1 in connection order, e.g. "2: no reply to …".
        for (const std::string& fault : sessions_[i]->faults()) all.push_back(fmt::format("{}: {}", i + 1, fault));
    }
    return all;
}

std::optional<int> FakeAgent::terminateExtension(std::chrono::milliseconds limit) {
    process_->terminate();
    return waitForExtensionExit(limit);
}

std::optional<int> FakeAgent::waitForExtensionExit(std::chrono::milliseconds limit) {
    // Whether the limit ran out is ignored; the status reported at that moment is returned either
    // way.
    pollUntil([&] { return !process_->isRunning(); }, limit);
    return process_->terminationStatus();
}

std::string FakeAgent::extensionStandardError() {
    (void)process_->isRunning();
    return process_->standardError();
}

}  // namespace vividra::kit
