// Admission to a serial executor: tickets in arrival order, one holder at a time.
#include "Skyloom/Concurrency/SerialExecutor.hpp"

namespace vividra::tasks {

void SerialExecutor::enter() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    admitted_.wait(lock, [&] { return !busy_ && serving_ == ticket; });
    busy_ = true;
    ++serving_;
}

void SerialExecutor::leave() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    admitted_.notify_all();
}

}  // namespace vividra::tasks
