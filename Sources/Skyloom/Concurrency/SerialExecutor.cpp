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
    std::condition_variable turn;
    waiting_.emplace(ticket, &turn);
    turn.wait(lock, [&] { return !busy_ && serving_ == ticket; });
    waiting_.erase(ticket);
    busy_ = true;
    ++serving_;
    skipAbandoned();
}

void SerialExecutor::leave() {
    std::lock_guard lock(mutex_);
    busy_ = false;
    wakeNext();
}

void SerialExecutor::abandon(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    abandoned_.insert(ticket);
    skipAbandoned();
    if (!busy_) wakeNext();
}

void SerialExecutor::wakeNext() {
    // Under the lock: the variable lives in the waiting call, which may return as soon as
    // the lock is free.
    if (const auto next = waiting_.find(serving_); next != waiting_.end()) next->second->notify_one();
}

void SerialExecutor::skipAbandoned() {
    while (!abandoned_.empty() && *abandoned_.begin() == serving_) {
        abandoned_.erase(abandoned_.begin());
        ++serving_;
    }
}

}  // namespace vividra::tasks
