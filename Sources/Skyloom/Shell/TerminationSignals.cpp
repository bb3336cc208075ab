// The self-pipe hand-off from the termination signal handlers to the main thread.
#include "Skyloom/Shell/TerminationSignals.hpp"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace vividra::shell {
namespace {

std::array<int, 2> pair{-1, -1};
// Lock-free, so the handler may touch them.
std::atomic<int> received{0};
std::atomic<bool> endAtSecond{false};

void onSignal(int signal) {
    if (received.fetch_add(1) >= 1 && endAtSecond.load()) ::_exit(128 + signal);
    const int interrupted = errno;
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pair[0], &byte, 1);
    errno = interrupted;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> received, QObject* parent)
    : QObject(parent), received_(std::move(received)) {
    if (pair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0)
        throw std::runtime_error("cannot create the termination socket pair");
    notifier_ = new QSocketNotifier(pair[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // One byte per signal; the notifier stays on, so that a later signal comes too.
        unsigned char byte = 0;
        if (::read(pair[1], &byte, 1) == 1 && received_) received_(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void TerminationSignals::endAtSecondSignal() { endAtSecond.store(true); }

TerminationSignals::~TerminationSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

}  // namespace vividra::shell
