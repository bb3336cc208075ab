#pragma once
// Cumulative resource counters of one process, as Linux keeps them.
//
// Linux has per-process counters for CPU time and for the times a process went to
// sleep of its own accord (voluntary context switches: each one ends with the
// process being woken again). It has no per-process count of processor wake-ups
// from idle, of interrupts handled on a process's behalf, or of energy billed to a
// process; callers that need those derive what they honestly can from these fields.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace vividra::platform {

struct ProcessUsage {
    // CPU time spent in user mode and in the kernel, all threads, since the process started.
    std::uint64_t userNanoseconds = 0;
    std::uint64_t systemNanoseconds = 0;
    // Times a thread of the process blocked (sleep, wait, I/O) and so had to be woken.
    std::uint64_t voluntaryContextSwitches = 0;

    bool operator==(const ProcessUsage&) const = default;
};

class ProcessStatistics {
public:
    virtual ~ProcessStatistics() = default;
    // The counters of process `pid` now; none when there is no such process or the
    // system refuses to tell.
    virtual std::optional<ProcessUsage> usage(std::int32_t pid) const = 0;
};

// The calling process is read with getrusage (microsecond CPU times; context switches
// of every thread, including those that have ended). Any other process is read from
// /proc/<pid>/stat (CPU times in clock ticks, including ended threads) and
// /proc/<pid>/task/*/status (context switches of the threads alive now: the count of
// a thread that ended is lost, so it can go down between two reads).
class LinuxProcessStatistics final : public ProcessStatistics {
public:
    std::optional<ProcessUsage> usage(std::int32_t pid) const override;
    static const LinuxProcessStatistics& shared();
};

// Test fake: answers from a table; a process not in it does not exist.
class FakeProcessStatistics final : public ProcessStatistics {
public:
    std::optional<ProcessUsage> usage(std::int32_t pid) const override;
    void set(std::int32_t pid, const ProcessUsage& usage);

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, ProcessUsage> processes_;
};

}  // namespace vividra::platform
