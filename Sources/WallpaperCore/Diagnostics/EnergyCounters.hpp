#pragma once
// What a process costs in CPU time, wake-ups and energy over an interval, judged
// against a named budget.
//
// On Linux the counters come from the process statistics (platform::ProcessStatistics):
// - cpuNanoseconds: user plus system CPU time, exact.
// - idleWakeups: the process's voluntary context switches, the nearest counter Linux
//   keeps per process. Each one is a thread of the process going to sleep and later
//   being woken, so this counts every wake-up of the process, an upper bound of the
//   wake-ups from idle that it causes.
// - interruptWakeups and energyNanojoules: always 0; Linux keeps no per-process count of
//   interrupts handled for a process, nor of energy billed to it.

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/System/ProcessStatistics.hpp"

namespace vividra {

struct EnergyReading;

// Cumulative counters of one process since it started.
struct EnergySnapshot {
    std::uint64_t cpuNanoseconds = 0;
    std::uint64_t idleWakeups = 0;
    std::uint64_t interruptWakeups = 0;
    std::uint64_t energyNanojoules = 0;

    // The counters of process `pid` now; none when the system refuses (no such
    // process, no permission).
    static std::optional<EnergySnapshot> read(std::int32_t pid);
    static std::optional<EnergySnapshot> read(std::int32_t pid, const platform::ProcessStatistics& statistics);
    // The difference between two snapshots of one process taken `seconds` apart; none
    // unless `seconds` > 0 and no counter of `to` is smaller than in `from`.
    static std::optional<EnergyReading> reading(const EnergySnapshot& from, const EnergySnapshot& to, double seconds);

    bool operator==(const EnergySnapshot&) const = default;
};

// The cost over one interval.
struct EnergyReading {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    std::uint64_t idleWakeups = 0;
    std::uint64_t interruptWakeups = 0;
    std::uint64_t energyNanojoules = 0;

    double cpuPercent() const { return cpuSeconds / seconds * 100.0; }
    double idleWakeupsPerSecond() const { return static_cast<double>(idleWakeups) / seconds; }
    double interruptWakeupsPerSecond() const { return static_cast<double>(interruptWakeups) / seconds; }
    double milliwatts() const { return static_cast<double>(energyNanojoules) / seconds / 1'000'000.0; }

    bool operator==(const EnergyReading&) const = default;
};

struct EnergyVerdict;

struct EnergyBudget {
    std::string name;
    // The highest acceptable CPU percentage and idle wake-up rate.
    double cpuPercent = 0.0;
    double idleWakeupsPerSecond = 0.0;

    static const EnergyBudget idle;       // "idle": 1 %, 0.5 wake-ups/s
    static const EnergyBudget browsing;   // "browsing": 40 %, 150 wake-ups/s
    static const EnergyBudget wallpaper;  // "wallpaper": 25 %, 150 wake-ups/s

    // Judges CPU and idle wake-ups; interrupt wake-ups and energy are only reported.
    EnergyVerdict verdict(const EnergyReading& reading) const;

    bool operator==(const EnergyBudget&) const = default;
};

struct EnergyVerdict {
    EnergyBudget budget;
    EnergyReading reading;
    bool cpuWithin = false;
    bool wakeupsWithin = false;

    bool passed() const { return cpuWithin && wakeupsWithin; }
    // One line, e.g.
    // "wallpaper   12.50% CPU (≤25%)   3.00 idle wk/s (≤150.00)     0.0 mW  over 10s"
    std::string summary() const;

    bool operator==(const EnergyVerdict&) const = default;
};

}  // namespace vividra
