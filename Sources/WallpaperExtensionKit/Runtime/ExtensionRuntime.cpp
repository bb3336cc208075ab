#include "WallpaperExtensionKit/Runtime/ExtensionRuntime.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

namespace vividra::kit {

namespace {

const platform::Logger& logger() {
    static const auto* logger = new platform::Logger("WallpaperExtensionKit", "Runtime");
    return *logger;
}

bool isListeningUnixStream(int fd) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value != 1) return false;
    length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX) return false;
    length = sizeof(value);
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) == 0 && value == SOCK_STREAM;
}

// The main thread's queue of posted work, woken through an eventfd.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    int wake = -1;  // the eventfd while a runtime runs, else -1
};

MainQueue& mainQueue() {
    static auto* queue = new MainQueue;
    return *queue;
}

void runPosted() {
    MainQueue& queue = mainQueue();
    for (;;) {
        std::function<void()> work;
        {
            const std::lock_guard lock(queue.mutex);
            if (queue.work.empty()) return;
            work = std::move(queue.work.front());
            queue.work.pop_front();
        }
        work();
    }
}

// How long a peer may take to say hello before its connection is closed.
constexpr std::chrono::seconds helloBound{10};

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void ExtensionRuntime::post(std::function<void()> work) {
    MainQueue& queue = mainQueue();
    const std::lock_guard lock(queue.mutex);
    if (queue.wake < 0) return;
    queue.work.push_back(std::move(work));
    const std::uint64_t one = 1;
    (void)!::write(queue.wake, &one, sizeof(one));
}

void ExtensionRuntime::blockTerminationSignals() {
    const sigset_t signals = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int ExtensionRuntime::main(const std::function<std::unique_ptr<ExtensionPrincipal>()>& makePrincipal) {
    const int listener = listeningDescriptor;
    if (!isListeningUnixStream(listener)) {
        logger().error("descriptor 3 is not a listening Unix stream socket: the extension must be started by its agent");
        return 2;
    }
    ::fcntl(listener, F_SETFD, FD_CLOEXEC);

    // Signals are read on the main thread; threads made later inherit the blocked mask.
    blockTerminationSignals();
    const sigset_t signals = terminationSignals();
    const platform::FileDescriptor signalFile(::signalfd(-1, &signals, SFD_CLOEXEC));

    // The agent is the parent that started us; it has gone once its process ends.
    const pid_t agent = ::getppid();
    const platform::FileDescriptor agentFile(
        agent > 1 ? static_cast<int>(::syscall(SYS_pidfd_open, agent, 0)) : -1);
    // A parent that ended before the look leaves us to another parent: then the process
    // watched may not be the agent.
    // The agent is the process that made the listening socket (the kernel records who
    // listened). A parent that is not that process adopted the extension after the agent
    // ended, perhaps before `main` recorded its starter: the extension does not start then.
    ucred listened{};
    socklen_t listenedSize = sizeof(listened);
    const bool listenedByParent =
        ::getsockopt(listener, SOL_SOCKET, SO_PEERCRED, &listened, &listenedSize) == 0 && listened.pid == agent;
    if (!agentFile.isOpen() || ::getppid() != agent || !listenedByParent) {
        logger().notice("the agent has gone before the extension started");
        return 0;
    }

    const platform::FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    {
        const std::lock_guard lock(mainQueue().mutex);
        mainQueue().wake = wake.get();
    }

    std::unique_ptr<ExtensionPrincipal> principal = makePrincipal();
    std::vector<std::shared_ptr<Connection>> connections;
    // Connections whose peer has not said hello yet, each with the time it has left: a
    // silent peer waits on its own, never holding up the next connection.
    std::vector<std::pair<std::shared_ptr<Connection>, std::chrono::steady_clock::time_point>> greeting;
    // Hands a connection whose hello has come (or that has ended) to where it belongs.
    const auto route = [&](const std::shared_ptr<Connection>& connection) {
        if (!connection->isValid()) return;
        if (connection->remoteServes(std::string(surfaces::surfacePresenterProtocolName))) {
            // A surface channel: the agent shows one of this process's contexts.
            if (principal->acceptSurfaceChannel(*connection)) {
                surfaces::SurfaceChannels::shared().accept(connection);
                connections.push_back(connection);
            } else {
                connection->invalidate();
            }
        } else if (principal->accept(connection)) {
            connections.push_back(connection);
        } else {
            connection->invalidate();
        }
    };
    int status = 0;
    for (bool running = true; running;) {
        std::array<pollfd, 4> watched{{{listener, POLLIN, 0},
                                        {signalFile.get(), POLLIN, 0},
                                        {agentFile.get(), POLLIN, 0},
                                        {wake.get(), POLLIN, 0}}};
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [connection, deadline] : greeting) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, now - now));
            timeout = timeout < 0 ? static_cast<int>(left.count()) : std::min(timeout, static_cast<int>(left.count()));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            logger().error(fmt::format("poll: {}", std::strerror(errno)));
            status = 1;
            break;
        }
        if (watched[1].revents != 0) {
            logger().notice("ending on a signal");
            running = false;
        }
        if (watched[2].revents != 0) {
            logger().notice("ending: the agent has gone");
            running = false;
        }
        if (watched[3].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wake.get(), &count, sizeof(count));
            runPosted();
        }
        if (running && (watched[0].revents & POLLIN) != 0) {
            platform::FileDescriptor socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (socket.isOpen()) {
                try {
                    auto connection = Connection::open(
                        std::move(socket), ConnectionOptions{{std::string(extensionProtocolName),
                                                              std::string(surfaces::surfaceSourceProtocolName)},
                                                             "extension", {}, {}});
                    greeting.emplace_back(connection, std::chrono::steady_clock::now() + helloBound);
                    // Wakes this loop (an empty piece of work) once the hello is there.
                    connection->whenHelloSettles([] { post([] {}); });
                } catch (const TransportError& error) {
                    logger().error(fmt::format("a connection could not be opened: {}", error.what()));
                }
            }
        }
        if (running) {
            // In the order the connections came: the hello of each is there, or its time is up.
            const auto checked = std::chrono::steady_clock::now();
            std::vector<std::shared_ptr<Connection>> ready;
            std::erase_if(greeting, [&](const auto& waiting) {
                const auto& [connection, deadline] = waiting;
                if (connection->helloSettled()) {
                    ready.push_back(connection);
                    return true;
                }
                if (checked < deadline) return false;
                logger().error("a peer sent no hello in time: its connection is closed");
                connection->invalidate();
                return true;
            });
            for (const auto& connection : ready) route(connection);
        }
        std::erase_if(connections, [](const std::shared_ptr<Connection>& connection) { return !connection->isValid(); });
    }
    {
        const std::lock_guard lock(mainQueue().mutex);
        mainQueue().wake = -1;
        mainQueue().work.clear();
    }
    for (const auto& [connection, deadline] : greeting) connection->invalidate();
    greeting.clear();
    for (const auto& connection : connections) connection->invalidate();
    connections.clear();
    principal.reset();
    return status;
}

}  // namespace vividra::kit
