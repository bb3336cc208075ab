#pragma once
// Blocking work that may never answer (a demuxer opening a file that waits for a writer
// that never comes), run on a thread of its own and waited for at most a time limit on a
// scheduler, or until it is given up: whoever waits is held no longer than that, and the
// abandoned thread ends by itself whenever the work returns.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Platform/Time/Scheduler.hpp"

namespace vividra::extension {

// Copies share one call: any copy may give up the wait of another.
template <typename Result>
class BoundedCall {
public:
    BoundedCall() : state_(std::make_shared<State>()) {}

    // Any thread: the wait in progress, or the one still to come, ends at once with none.
    void abandon() const {
        {
            std::lock_guard lock(state_->mutex);
            state_->abandoned = true;
        }
        state_->done.notify_all();
    }

    // Runs `work` on a thread of its own and waits until it returns, until `limit` has passed
    // on `scheduler`, or until abandon(): the work's result in the first case, none in the
    // others. An exception thrown by the work counts as none. Once per call. `started` runs
    // on the caller's thread once the limit counts, before the work starts: whoever learns
    // from it that the call began may move the scheduler's clock past the limit.
    std::optional<Result> run(std::function<std::optional<Result>()> work, platform::Scheduler& scheduler,
                              std::chrono::nanoseconds limit, const std::function<void()>& started = {}) const {
        const auto state = state_;
        const auto deadline = scheduler.schedule(limit, [call = *this] { call.abandon(); });
        if (started) started();
        std::thread([state, work = std::move(work)] {
            std::optional<Result> result;
            try {
                result = work();
            } catch (...) {
            }
            {
                std::lock_guard lock(state->mutex);
                state->result = std::move(result);
                state->finished = true;
            }
            state->done.notify_all();
        }).detach();
        std::optional<Result> result;
        {
            std::unique_lock lock(state->mutex);
            state->done.wait(lock, [&] { return state->finished || state->abandoned; });
            if (state->finished) result = std::move(state->result);
        }
        deadline->cancel();
        return result;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        std::optional<Result> result;
    };
    std::shared_ptr<State> state_;
};

}  // namespace vividra::extension
