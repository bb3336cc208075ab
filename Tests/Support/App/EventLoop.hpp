#pragma once
// Running the main thread's event loop from a test until a task finishes or a condition
// holds, with a generous deadline: tests wait on the event they expect, never on a
// fixed sleep.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vividra::test {

using namespace std::chrono_literals;

struct DeadlinePassed : std::runtime_error {
    DeadlinePassed() : std::runtime_error("the event loop ran past the test's deadline") {}
};

namespace detail {

template <typename T>
struct TaskState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) state->loop->quit();
}

}  // namespace detail

// Runs the event loop until `task` finishes; returns its value or rethrows its error.
// Throws DeadlinePassed when it has not finished by `deadline`.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds deadline = 30s) {
    auto state = std::make_shared<detail::TaskState<T>>();
    auto driver = detail::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) throw DeadlinePassed();
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// Processes events until `condition()` holds; false when `deadline` passed first.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 30s);

// Processes the events that are due now, once: one turn of the event loop.
void runOneTurn();

// Awaits `task` and records its end and its error, for a test that drives the loop itself
// (runUntil) while the task runs.
inline QCoro::Task<void> collect(QCoro::Task<void> task, bool* finished, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
}

// The `what()` of a recorded error; "no error" for none.
inline std::string exceptionText(const std::exception_ptr& error) {
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an error that is not a std::exception";
    }
}

}  // namespace vividra::test
