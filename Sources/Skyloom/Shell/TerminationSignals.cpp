// The self-pipe hand-off from the termination signal handlers to the main thread.
#include "Skyloom/Shell/TerminationSignals.hpp"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace vividra::shell {
namespace {

std::array<int, 2> pair{-1, -1};

void onSignal(int signal) {
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pair[0], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> terminate, QObject* parent)
    : QObject(parent), terminate_(std::move(terminate)) {
    if (pair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0)
        throw std::runtime_error("cannot create the termination socket pair");
    notifier_ = new QSocketNotifier(pair[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(pair[1], &byte, 1);
        notifier_->setEnabled(false);
        if (terminate_) terminate_(static_cast<unsigned char>(byte));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

}  // namespace vividra::shell
