/*
 * Takes cumulative counters of one process through a ProcessStatistics source, turns two such
 * snapshots and the seconds between them into an EnergyReading, and judges that reading against a
 * fixed EnergyBudget. The expected order is read, read again later, reading, then verdict and
 * summary. Nothing here keeps state between calls.
 */
#include "WallpaperCore/Diagnostics/EnergyCounters.hpp"

#include <fmt/format.h>

namespace vividra {

const EnergyBudget EnergyBudget::idle{"idle", 1.0, 0.5};
const EnergyBudget EnergyBudget::browsing{"browsing", 40.0, 150.0};
const EnergyBudget EnergyBudget::wallpaper{"wallpaper", 25.0, 150.0};

// Uses the process-wide Linux statistics source. The second overload accepts any source, so a
// caller can supply its own.
std::optional<EnergySnapshot> EnergySnapshot::read(std::int32_t pid) {
    return read(pid, platform::LinuxProcessStatistics::shared());
}

std::optional<EnergySnapshot> EnergySnapshot::read(std::int32_t pid, const platform::ProcessStatistics& statistics) {
    const std::optional<platform::ProcessUsage> usage = statistics.usage(pid);
    if (!usage) return std::nullopt;
    return EnergySnapshot{
        .cpuNanoseconds = usage->userNanoseconds + usage->systemNanoseconds,
        // Wake-ups of the process from sleep stand for its wake-ups from idle (see the header).
        .idleWakeups = usage->voluntaryContextSwitches,
        // No per-process counter on Linux.
        .interruptWakeups = 0,
        .energyNanojoules = 0,
    };
}

std::optional<EnergyReading> EnergySnapshot::reading(const EnergySnapshot& from, const EnergySnapshot& to,
                                                     double seconds) {
    // The test is written negated so that zero, negative and not-a-number intervals all return
    // none, which keeps the per-second rates from dividing by zero.
    if (!(seconds > 0)) return std::nullopt;
    // If any counter went down, the pair is unusable. Checking first keeps the unsigned
    // subtractions below from wrapping.
    if (to.cpuNanoseconds < from.cpuNanoseconds || to.idleWakeups < from.idleWakeups ||
        to.interruptWakeups < from.interruptWakeups || to.energyNanojoules < from.energyNanojoules) {
        return std::nullopt;
    }
    return EnergyReading{
        .seconds = seconds,
        .cpuSeconds = static_cast<double>(to.cpuNanoseconds - from.cpuNanoseconds) / 1'000'000'000.0,
        .idleWakeups = to.idleWakeups - from.idleWakeups,
        .interruptWakeups = to.interruptWakeups - from.interruptWakeups,
        .energyNanojoules = to.energyNanojoules - from.energyNanojoules,
    };
}

// A limit passes when the reading is at or below it. For example, 2.5 CPU seconds over 10 s is 25
// %, which is within the wallpaper budget.
EnergyVerdict EnergyBudget::verdict(const EnergyReading& reading) const {
    // A comparison with a value that is not a number is false.
    return EnergyVerdict{
        .budget = *this,
        .reading = reading,
        .cpuWithin = cpuPercent >= reading.cpuPercent(),
        .wakeupsWithin = idleWakeupsPerSecond >= reading.idleWakeupsPerSecond(),
    };
}

// Interrupt wake-ups are not shown. The milliwatts come from energy, which the Linux read leaves
// at 0.
std::string EnergyVerdict::summary() const {
    return fmt::format("{:<10} {:6.2f}% CPU (\u2264{:.0f}%)  {:5.2f} idle wk/s (\u2264{:.2f})  {:6.1f} mW  over {:.0f}s",
                       budget.name, reading.cpuPercent(), budget.cpuPercent, reading.idleWakeupsPerSecond(),
                       budget.idleWakeupsPerSecond, reading.milliwatts(), reading.seconds);
}

}  // namespace vividra
