#pragma once
// One operation at a time over an object's state, for the services that own state that
// several tasks reach (the media store, the lock-screen service). An operation runs
// holding the executor; where it waits for slow work (a download, a copy, a decode) it
// lets go through `Turn::await`, so that other operations may run meanwhile, and takes
// the executor back before it touches the state again. Operations run on worker threads
// (through tasks::runBlocking) and are admitted in the order they arrive: the order in
// which their tickets were drawn, on the caller's thread, when they were submitted.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>

namespace vividra::tasks {

class SerialExecutor {
public:
    // The right to touch the state, held by one operation at a time.
    class Turn {
    public:
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Runs `wait()` without holding the executor and takes it back afterwards, also
        // when `wait` throws. The state may have changed when it returns.
        template <typename Wait>
        auto await(Wait&& wait) -> std::invoke_result_t<Wait&> {
            executor_.leave();
            struct Reenter {
                SerialExecutor& executor;
                ~Reenter() { executor.enter(); }
            } reenter{executor_};
            return wait();
        }

        // Gives the executor up for good and runs `rest()`: the end of an operation that
        // touches nothing the executor guards any more, so that it neither waits for its
        // turn again nor holds up the operations queued behind it. No `await` after it.
        template <typename Rest>
        auto finishOutside(Rest&& rest) -> std::invoke_result_t<Rest&> {
            executor_.leave();
            held_ = false;
            return rest();
        }

    private:
        friend class SerialExecutor;
        explicit Turn(SerialExecutor& executor) : executor_(executor) {}
        SerialExecutor& executor_;
        bool held_ = true;
    };

    // A place in the queue, drawn when an operation is submitted and redeemed when it
    // runs on its worker thread; one never redeemed gives its place up when it goes.
    // Must not outlive its executor.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept : executor_(other.executor_), number_(other.number_) {
            other.executor_ = nullptr;
        }
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        ~Ticket() {
            if (executor_ != nullptr) executor_->abandon(number_);
        }

    private:
        friend class SerialExecutor;
        Ticket(SerialExecutor& executor, std::uint64_t number) : executor_(&executor), number_(number) {}
        SerialExecutor* executor_;
        std::uint64_t number_;
    };

    SerialExecutor() = default;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Draws the next place in the queue.
    Ticket reserve();

    // Runs `operation(turn)` once every earlier operation has finished or is waiting.
    template <typename Operation>
    auto run(Operation&& operation) -> std::invoke_result_t<Operation&, Turn&> {
        return run(reserve(), std::forward<Operation>(operation));
    }

    // Runs `operation(turn)` in the place of `ticket`.
    template <typename Operation>
    auto run(Ticket ticket, Operation&& operation) -> std::invoke_result_t<Operation&, Turn&> {
        enter(redeem(ticket));
        Turn turn(*this);
        struct Leave {
            Turn& turn;
            ~Leave() {
                if (turn.held_) turn.executor_.leave();
            }
        } leave{turn};
        return operation(turn);
    }

private:
    static std::uint64_t redeem(Ticket& ticket) {
        ticket.executor_ = nullptr;
        return ticket.number_;
    }
    void enter();
    void enter(std::uint64_t ticket);
    void leave();
    void abandon(std::uint64_t ticket);
    // Moves past the places given up (with the lock held).
    void skipAbandoned();
    // Wakes the operation whose place is next, when it is waiting (with the lock held).
    void wakeNext();

    std::mutex mutex_;
    // The waiting operations by place, each on a variable of its own: a hand-over wakes
    // only the one whose turn it is, never every operation in the queue.
    std::map<std::uint64_t, std::condition_variable*> waiting_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    std::set<std::uint64_t> abandoned_;
    bool busy_ = false;
};

}  // namespace vividra::tasks
