/*
 * Reads CLOCK_BOOTTIME, which counts time suspended, and joins its seconds and nanoseconds into
 * one nanosecond time point.
 */
#include "Platform/Time/ContinuousClock.hpp"

#include <time.h>

namespace vividra::platform {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec value{};
    ::clock_gettime(CLOCK_BOOTTIME, &value);
    return time_point(std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec));
}

}  // namespace vividra::platform
