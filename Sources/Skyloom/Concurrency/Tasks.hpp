#pragma once
// The application's asynchronous operations are QCoro tasks on the main thread's event
// loop: a task resumes on the main thread after each co_await. Blocking work (hashing,
// copying, decoding, waiting on a transfer) is awaited through `runBlocking`, which
// runs it on a worker thread with a stop token; `sleep` waits on a scheduler. Both end
// with platform::Cancelled as soon as the stop token fires, at the latest one event-loop
// turn later, whatever the worker is still doing.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/Time/Scheduler.hpp"

class QThreadPool;

namespace vividra::tasks {

// The pool that runs blocking work: large enough that work which waits (on a transfer,
// on another operation) never keeps other work from starting.
QThreadPool& workerPool();

// Posts `work` to the main thread's event loop (the application object's thread).
void postToMainThread(std::function<void()> work);

namespace detail {

// The outcome of one piece of work, delivered from any thread and awaited by one
// coroutine on the main thread. Whichever comes first, the outcome or the stop,
// resumes the coroutine, exactly once and always through the event loop.
template <typename T>
class Outcome : public std::enable_shared_from_this<Outcome<T>> {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    void succeed(Value value) { finish<1>(std::move(value)); }
    void fail(std::exception_ptr error) { finish<2>(std::move(error)); }

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<Outcome> outcome, std::stop_token token)
            : outcome_(std::move(outcome)), token_(std::move(token)) {}

        // A finished outcome still resumes through the event loop: whether the worker
        // beat the await must never decide what runs before the awaiting code goes on.
        bool await_ready() const { return token_.stop_requested(); }
        void await_suspend(std::coroutine_handle<> handle) {
            outcome_->suspend(handle, token_);
        }
        T await_resume() {
            outcome_->stopWatch_.reset();
            // A stop wins over an outcome that had not yet resumed the coroutine.
            if (outcome_->stopped_ || (!outcome_->resumed_ && token_.stop_requested()))
                throw platform::Cancelled();
            auto result = outcome_->take();
            if (result.index() == 2) std::rethrow_exception(std::get<2>(result));
            if constexpr (!std::is_void_v<T>) return std::move(std::get<1>(result));
        }

    private:
        std::shared_ptr<Outcome> outcome_;
        std::stop_token token_;
    };

private:
    struct Pending {};
    using Result = std::variant<Pending, Value, std::exception_ptr>;

    bool isFinished() {
        std::lock_guard lock(mutex_);
        return result_.index() != 0;
    }

    Result take() {
        std::lock_guard lock(mutex_);
        return std::exchange(result_, Result{});
    }

    template <std::size_t Index, typename R>
    void finish(R&& result) {
        {
            std::lock_guard lock(mutex_);
            result_.template emplace<Index>(std::forward<R>(result));
        }
        resumeOnce(false);
    }

    void suspend(std::coroutine_handle<> handle, const std::stop_token& token) {
        {
            std::lock_guard lock(mutex_);
            handle_ = handle;
        }
        stopWatch_.emplace(token, StopHandler{this->shared_from_this()});
        if (isFinished()) resumeOnce(false);
    }

    struct StopHandler {
        std::shared_ptr<Outcome> outcome;
        void operator()() const { outcome->resumeOnce(true); }
    };

    void resumeOnce(bool byStop) {
        std::coroutine_handle<> handle;
        {
            std::lock_guard lock(mutex_);
            if (!handle_ || resumeClaimed_) return;
            resumeClaimed_ = true;
            handle = handle_;
            if (byStop) stopped_ = true;
            else resumed_ = true;
        }
        postToMainThread([handle] { handle.resume(); });
    }

    std::mutex mutex_;
    Result result_;
    std::coroutine_handle<> handle_;
    bool resumeClaimed_ = false;
    bool stopped_ = false;
    bool resumed_ = false;
    std::optional<std::stop_callback<StopHandler>> stopWatch_;
};

void startOnWorker(std::function<void()> job);

}  // namespace detail

// Runs `work(token)` on a worker thread and resumes the awaiting task on the main
// thread with its result or its exception. When `token` fires first, the task ends
// with platform::Cancelled at once; the worker sees the same stop through its token
// and its late result is dropped, so `work` must own what it uses.
template <typename Work>
auto runBlocking(std::stop_token token, Work work)
    -> QCoro::Task<std::invoke_result_t<Work&, std::stop_token>> {
    using T = std::invoke_result_t<Work&, std::stop_token>;
    platform::checkCancellation(token);
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::startOnWorker([outcome, token, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work(token);
                outcome->succeed({});
            } else {
                outcome->succeed(work(token));
            }
        } catch (...) {
            outcome->fail(std::current_exception());
        }
    });
    co_return co_await typename detail::Outcome<T>::Awaiter(outcome, token);
}

// Waits `delay` on `scheduler` (the main-thread scheduler in the application, a
// manual one in tests); ends with platform::Cancelled when `token` fires first.
QCoro::Task<void> sleep(platform::Scheduler& scheduler, std::chrono::nanoseconds delay,
                        std::stop_token token);

// Waits `delay` on `scheduler`; a stop of `token` ends it early, as if it had run its
// course (the pauses between the steps of the check modes, which look at the stop after).
QCoro::Task<void> pause(platform::Scheduler& scheduler, std::chrono::nanoseconds delay, std::stop_token token = {});

// `co_await tasks::nextTurn()` lets the caller go on and resumes the task at a later turn
// of the main thread's event loop: what follows runs after the caller has returned.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        postToMainThread([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
inline NextTurn nextTurn() { return {}; }

}  // namespace vividra::tasks
