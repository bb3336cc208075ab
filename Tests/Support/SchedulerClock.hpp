#pragma once
// A clock that reads a manual scheduler's time as its monotonic seconds, so that what
// measures time against the clock and the scheduler's wake-ups move together.

#include <chrono>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"

namespace vividra::test {

class SchedulerClock final : public platform::Clock {
public:
    explicit SchedulerClock(const platform::ManualScheduler& scheduler) : scheduler_(scheduler) {}
    double now() const override { return monotonic(); }
    double monotonic() const override { return std::chrono::duration<double>(scheduler_.now()).count(); }

private:
    const platform::ManualScheduler& scheduler_;
};

}  // namespace vividra::test
