#pragma once
// The energy check's measuring instrument: the length of one measurement from the command
// line, processes found by name, their counters read before and after a wait, and the
// record of one judged state.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/ProcessList.hpp"
#include "Platform/System/ProcessStatistics.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "WallpaperCore/Diagnostics/EnergyCounters.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::EnergyCheck {

// What the check reads and waits on. Every member must be set; `Sampling::system`
// gives the machine's own.
struct Sampling {
    const platform::ProcessList* processes = nullptr;
    const platform::ProcessStatistics* statistics = nullptr;
    // Its monotonic seconds time the measurements: the continuous clock, which counts
    // on while the machine sleeps.
    const platform::Clock* clock = nullptr;
    // Runs the waits: the main-thread scheduler.
    platform::Scheduler* scheduler = nullptr;
    // The calling process, whose counters already hold those of its ended threads.
    std::int32_t ownPid = 0;
    // Ends a wait early; the measurement then covers the time that really passed.
    std::stop_token stop;

    // /proc, its statistics, the continuous clock, the calling process and `scheduler`.
    static Sampling system(platform::Scheduler& scheduler);
};

// The longest measuring interval taken from the command line, in seconds: a day.
inline constexpr double longestInterval = 86'400.0;
// The interval when the command line gives none that can be read.
inline constexpr double defaultInterval = 20.0;

// The measuring interval: the argument after the first "--energy-seconds", read whole
// as a number by strtod in the C locale (no white space before it, nothing after it),
// else `defaultInterval`. A value that is not finite counts as unreadable; one above
// `longestInterval` is cut to it; 0 and negative values are kept (their wait ends at once).
double measuringInterval(const std::vector<std::string>& arguments);

// The ids of the processes whose name (as UTF-8, ill-formed bytes replaced by U+FFFD)
// equals `name` or begins with it, case-sensitively, in the order the system lists them.
std::vector<std::int32_t> pids(std::string_view name, const platform::ProcessList& processes);

// A process's counters at one moment, and, for a process other than the caller, the
// wake-ups of each of its live threads.
struct ProcessSnapshot {
    EnergySnapshot counters;
    std::optional<platform::ThreadSwitches> threads;

    bool operator==(const ProcessSnapshot&) const = default;
};
using SnapshotTable = std::map<std::int32_t, ProcessSnapshot>;

// The counters of `pid` now; none when they cannot be read.
std::optional<ProcessSnapshot> snapshot(std::int32_t pid, const Sampling& sampling);
// The snapshots of the processes `pids(name)` finds; one that cannot be read has no entry.
SnapshotTable snapshots(std::string_view name, const Sampling& sampling);

// What one process cost between two snapshots `seconds` apart; none unless `seconds` > 0
// and no counter went down. With threads at both ends the wake-ups are what each thread
// alive at the end added (a thread born meanwhile counts whole), so a thread that ended
// in between costs the reading nothing; CPU time is the process's total either way.
std::optional<EnergyReading> reading(const ProcessSnapshot& from, const ProcessSnapshot& to, double seconds);

// All processes of two tables together: the readings of each id present in both (see
// `reading`) added up over `seconds`; none when no reading was formed.
std::optional<EnergyReading> sum(const SnapshotTable& from, const SnapshotTable& to, double seconds);

// The readings of one measurement: the process asked for, and the decoder processes
// together.
struct Measurement {
    std::optional<EnergyReading> own;
    std::optional<EnergyReading> decoder;
};

// The name the platform's video decoder processes begin with. Decoding happens inside
// the application and the extension here, so no process of this name is expected.
inline constexpr std::string_view decoderName = "VTDecoder";

// Reads `pid` and the decoder processes, waits `seconds` on the scheduler (a cancelled
// wait ends it early) and reads them again. Both readings carry the time the wait took
// on the clock, whatever `seconds` asked for.
QCoro::Task<Measurement> measure(std::int32_t pid, double seconds, Sampling sampling);

// The eight entries of one judged state: "name", "passed", "cpuPercent",
// "idleWakeupsPerSecond", "interruptWakeupsPerSecond", "milliwatts", "cpuBudgetPercent",
// "idleWakeupBudgetPerSecond".
Json stateRecord(const EnergyVerdict& verdict);

}  // namespace vividra::EnergyCheck
