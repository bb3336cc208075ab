#pragma once
// A monotonic clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME),
// in the shape of a std::chrono clock. Durations of timed operations use it, so an
// operation that spans a suspend is measured with the time spent asleep.

#include <chrono>

namespace vividra::platform {

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

}  // namespace vividra::platform
