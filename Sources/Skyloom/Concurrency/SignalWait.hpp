#pragma once
// `co_await signalWait::orLimit(sender, &Sender::signal, limit)` in a main-thread
// task: true once `sender` emitted the signal (from any thread), false once `limit` passed
// first. The task always resumes from the main thread's event loop, never inside the
// emission, so it may let go of the sender at once.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace vividra::signalWait {

struct Outcome {
    std::coroutine_handle<> waiting;
    bool signalled = false;
    bool finished = false;
};

// Resumes the waiting task once: the first call wins.
inline void finish(const std::shared_ptr<Outcome>& outcome, bool signalled) {
    if (outcome->finished) return;
    outcome->finished = true;
    outcome->signalled = signalled;
    outcome->waiting.resume();
}

template <typename Sender, typename Signal>
struct SignalOrLimit {
    QPointer<Sender> sender;
    Signal signal;
    std::chrono::milliseconds limit;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

    // No sender: nothing can come, false at once.
    bool await_ready() const { return sender.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        outcome->waiting = waiting;
        QObject* const main = QCoreApplication::instance();
        QObject::connect(sender.data(), signal, main, [held = outcome] { finish(held, true); },
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        QTimer::singleShot(limit, main, [held = outcome] { finish(held, false); });
    }
    bool await_resume() const { return outcome->signalled; }
};

template <typename Sender, typename Signal>
SignalOrLimit<Sender, Signal> orLimit(Sender* sender, Signal signal, std::chrono::milliseconds limit) {
    return SignalOrLimit<Sender, Signal>{QPointer<Sender>(sender), signal, limit};
}

}  // namespace vividra::signalWait
