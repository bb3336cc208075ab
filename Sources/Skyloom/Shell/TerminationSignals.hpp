#pragma once
// SIGTERM and SIGINT end the application through its event loop: the signal handler
// only writes a byte to a socket pair; the main thread reads it and quits the loop, so
// the shutdown work (stopping the desktop players) runs on the main thread as usual.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vividra::shell {

class TerminationSignals final : public QObject {
public:
    // Installs the handlers; `terminate` runs on the main thread at the first signal.
    explicit TerminationSignals(std::function<void(int signal)> terminate, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void(int signal)> terminate_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vividra::shell
