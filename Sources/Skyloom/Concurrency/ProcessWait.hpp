#pragma once
// Waiting for another program without holding the main thread: the task looks whether
// the program still runs, pauses on a scheduler between looks and gives up after a
// time limit on the monotonic clock.

#include <chrono>
#include <stop_token>

#include <qcoro/qcorotask.h>

#include "Platform/System/Processes.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"

namespace vividra::tasks {

// True once `process` has ended; false when it still runs at the first look later than
// `limit` seconds after the call (it is left running). Looks at once, then after every
// pause of `interval`. Throws platform::Cancelled when `stop` fires before a pause ends;
// the program is left running.
QCoro::Task<bool> waitForExit(platform::ChildProcess& process, double limit, const platform::Clock& clock,
                              platform::Scheduler& scheduler, std::chrono::nanoseconds interval,
                              std::stop_token stop);

}  // namespace vividra::tasks
