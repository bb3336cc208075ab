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

// Thread id -> voluntary context switches of that thread since it started.
using ThreadSwitches = std::map<std::int32_t, std::uint64_t>;

class ProcessStatistics {
public:
    virtual ~ProcessStatistics() = default;
    // The counters of process `pid` now; none when there is no such process or the
    // system refuses to tell.
    virtual std::optional<ProcessUsage> usage(std::int32_t pid) const = 0;
    // The voluntary context switches of each thread of process `pid` alive now, by
    // thread id; none when there is no such process or the system refuses to tell.
    // Comparing two of these thread by thread keeps what the threads that lived on
    // added, whichever threads ended in between.
    virtual std::optional<ThreadSwitches> threadSwitches(std::int32_t pid) const = 0;
};

// The calling process is read with getrusage (microsecond CPU times; context switches
// of every thread, including those that have ended). Any other process is read from
// /proc/<pid>/stat (CPU times in clock ticks, including ended threads) and
// /proc/<pid>/task/*/status (context switches of the threads alive now: the count of
// a thread that ended is lost, so it can go down between two reads). Threads are read
// from /proc/<pid>/task/*/status, the calling process's too.
class LinuxProcessStatistics final : public ProcessStatistics {
public:
    std::optional<ProcessUsage> usage(std::int32_t pid) const override;
    std::optional<ThreadSwitches> threadSwitches(std::int32_t pid) const override;
    static const LinuxProcessStatistics& shared();
};

// Test fake: answers from tables; a process not in one does not exist for it.
class FakeProcessStatistics final : public ProcessStatistics {
public:
    std::optional<ProcessUsage> usage(std::int32_t pid) const override;
    std::optional<ThreadSwitches> threadSwitches(std::int32_t pid) const override;
    void set(std::int32_t pid, const ProcessUsage& usage);
    void setThreads(std::int32_t pid, const ThreadSwitches& threads);
    // The process ends: neither table knows it any more.
    void remove(std::int32_t pid);

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, ProcessUsage> processes_;
    std::map<std::int32_t, ThreadSwitches> threads_;
};

}  // namespace vividra::platform
