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

    private:
        friend class SerialExecutor;
        explicit Turn(SerialExecutor& executor) : executor_(executor) {}
        SerialExecutor& executor_;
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
        struct Leave {
            SerialExecutor& executor;
            ~Leave() { executor.leave(); }
        } leave{*this};
        Turn turn(*this);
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

    std::mutex mutex_;
    std::condition_variable admitted_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    std::set<std::uint64_t> abandoned_;
    bool busy_ = false;
};

}  // namespace vividra::tasks
