#pragma once
// SIGTERM and SIGINT reach the application through its event loop: the signal handler
// only writes the signal's number to a socket pair; the main thread reads it and hands it
// on, so what a signal sets off (quitting, stopping a check run) runs on the main thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vividra::shell {

class TerminationSignals final : public QObject {
public:
    // Installs the handlers; `received` runs on the main thread with the number of each
    // signal, in the order they came.
    explicit TerminationSignals(std::function<void(int signal)> received, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // From now on a second signal ends the process in the handler itself, with status 128 +
    // its number, whether or not the main thread is free to read it (a check run that is
    // stopping after the first one may be inside a long step).
    void endAtSecondSignal();

private:
    std::function<void(int signal)> received_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vividra::shell
