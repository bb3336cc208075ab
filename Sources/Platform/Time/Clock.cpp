/*
 * Answers the clock interface from std::chrono's system clock and from the continuous clock, both
 * as seconds in a double.
 */
#include "Platform/Time/Clock.hpp"

#include "Platform/Time/ContinuousClock.hpp"

namespace vividra::platform {

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonic() const {
    return std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count();
}

// Built once, on first use.
const SystemClock& SystemClock::shared() {
    static const SystemClock clock;
    return clock;
}

}  // namespace vividra::platform
