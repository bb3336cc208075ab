#pragma once
// One operation at a time over an object's state, for the services that own state that
// several tasks reach (the media store, the lock-screen service). An operation runs
// holding the executor; where it waits for slow work (a download, a copy, a decode) it
// lets go through `Turn::await`, so that other operations may run meanwhile, and takes
// the executor back before it touches the state again. Operations run on worker threads
// (through tasks::runBlocking) and are admitted in the order they arrive.

#include <condition_variable>
#include <cstdint>
#include <mutex>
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

    SerialExecutor() = default;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Runs `operation(turn)` once every earlier operation has finished or is waiting.
    template <typename Operation>
    auto run(Operation&& operation) -> std::invoke_result_t<Operation&, Turn&> {
        enter();
        struct Leave {
            SerialExecutor& executor;
            ~Leave() { executor.leave(); }
        } leave{*this};
        Turn turn(*this);
        return operation(turn);
    }

private:
    void enter();
    void leave();

    std::mutex mutex_;
    std::condition_variable admitted_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    bool busy_ = false;
};

}  // namespace vividra::tasks
