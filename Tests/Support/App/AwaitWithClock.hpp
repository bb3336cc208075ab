#pragma once
// Running a task that waits on a manual scheduler: the event loop runs, and whenever the
// task has nothing else to wait for but the scheduler, the scheduler's time moves on.

#include <chrono>
#include <memory>

#include "Platform/Time/Scheduler.hpp"
#include "Support/App/EventLoop.hpp"

namespace vividra::test {

// Runs the event loop until `task` finishes, moving `scheduler` on by `step` each time
// the loop has run dry while work waits on it; returns the task's value or rethrows its
// error. Throws DeadlinePassed when the task has not finished by `deadline` (real time).
template <typename T>
T awaitWithClock(QCoro::Task<T> task, platform::ManualScheduler& scheduler,
                 std::chrono::milliseconds step = std::chrono::milliseconds(100),
                 std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
    auto state = std::make_shared<detail::TaskState<T>>();
    auto driver = detail::drive(std::move(task), state);
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!state->done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !runUntil([&] { return state->done || scheduler.pending() > 0; }, left))
            throw DeadlinePassed();
        runOneTurn();
        if (!state->done && scheduler.pending() > 0) scheduler.advance(step);
    }
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

}  // namespace vividra::test
