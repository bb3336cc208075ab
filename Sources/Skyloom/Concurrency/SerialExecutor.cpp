// Admission to a serial executor: tickets in arrival order, one holder at a time.
#include "Skyloom/Concurrency/SerialExecutor.hpp"

namespace vividra::tasks {

SerialExecutor::Ticket SerialExecutor::reserve() {
    std::lock_guard lock(mutex_);
    return Ticket(*this, nextTicket_++);
}

void SerialExecutor::enter() {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
    }
    enter(ticket);
}

void SerialExecutor::enter(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    admitted_.wait(lock, [&] { return !busy_ && serving_ == ticket; });
    busy_ = true;
    ++serving_;
    skipAbandoned();
}

void SerialExecutor::leave() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    admitted_.notify_all();
}

void SerialExecutor::abandon(std::uint64_t ticket) {
    {
        std::lock_guard lock(mutex_);
        abandoned_.insert(ticket);
        skipAbandoned();
    }
    admitted_.notify_all();
}

void SerialExecutor::skipAbandoned() {
    while (!abandoned_.empty() && *abandoned_.begin() == serving_) {
        abandoned_.erase(abandoned_.begin());
        ++serving_;
    }
}

}  // namespace vividra::tasks
