/*
 * Reports CPU time and voluntary context switches for a process. LinuxProcessStatistics::usage
 * answers for the calling process with getrusage; for any other process it reads /proc/<pid>/stat
 * for the times and sums the per-thread counts that threadsOf gathers from /proc/<pid>/task. Ids
 * at or below zero and unreadable data give nullopt. FakeProcessStatistics keeps two maps behind
 * one mutex: set, setThreads and remove write them, and usage and threadSwitches read them.
 */
#include "Platform/System/ProcessStatistics.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "Platform/System/ProcFiles.hpp"

namespace vividra::platform {

namespace {

namespace fs = std::filesystem;

// The whole text must be digits: an empty text, a sign or trailing characters all give nullopt.
std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dividing first keeps ticks × 10^9 from overflowing; 250 ticks at 100 per second give 2·10^9 +
// 50·10^9/100 = 2.5·10^9 ns.
std::uint64_t ticksToNanoseconds(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
    constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;
    return ticks / ticksPerSecond * nanosecondsPerSecond + ticks % ticksPerSecond * nanosecondsPerSecond / ticksPerSecond;
}

std::uint64_t microseconds(const timeval& value) {
    return static_cast<std::uint64_t>(value.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(value.tv_usec);
}

std::optional<ProcessUsage> ownUsage() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
    // Microseconds times 1000 give nanoseconds, the unit otherUsage also returns.
    return ProcessUsage{microseconds(usage.ru_utime) * 1000, microseconds(usage.ru_stime) * 1000,
                        static_cast<std::uint64_t>(usage.ru_nvcsw)};
}

// User and system time from the text of /proc/<pid>/stat. The command name (field 2)
// is in parentheses and may itself hold spaces and parentheses, so the fields are
// counted from the last ")".
std::optional<std::pair<std::uint64_t, std::uint64_t>> parseStatTimes(std::string_view text) {
    // In "12 (a) b) S …" the last ")" closes the name, so the name's own ")" does not shift the
    // fields.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    while (!rest.empty()) {
        // Spaces and newlines both separate fields, so the trailing newline adds no empty field.
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // Fields after the name start at field 3 (state); utime is field 14, stime 15.
    constexpr std::size_t utimeIndex = 14 - 3;
    constexpr std::size_t stimeIndex = 15 - 3;
    // utime and stime need at least 13 fields after the name.
    if (fields.size() <= stimeIndex) return std::nullopt;
    const auto user = parseCount(fields[utimeIndex]);
    const auto system = parseCount(fields[stimeIndex]);
    if (!user || !system) return std::nullopt;
    return std::pair{*user, *system};
}

std::optional<std::uint64_t> parseVoluntarySwitches(std::string_view status) {
    const auto value = procFiles::statusField(status, "voluntary_ctxt_switches");
    if (!value) return std::nullopt;
    return parseCount(*value);
}

std::optional<ThreadSwitches> threadsOf(std::int32_t pid) {
    const fs::path folder = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    fs::directory_iterator thread(folder, error);
    if (error) return std::nullopt;
    ThreadSwitches threads;
    for (; thread != fs::directory_iterator(); thread.increment(error)) {
        std::int32_t tid = 0;
        const std::string name = thread->path().filename().string();
        // Task entries that are not whole numbers are skipped.
        const auto [end, parseError] = std::from_chars(name.data(), name.data() + name.size(), tid);
        if (parseError != std::errc() || end != name.data() + name.size()) continue;
        // A thread that ends while the folder is read simply no longer counts.
        const auto status = procFiles::read(thread->path() / "status");
        if (!status) continue;
        // A thread whose status has no readable count is left out.
        if (const auto count = parseVoluntarySwitches(*status)) threads[tid] = *count;
    }
    // A listing error drops the partial result instead of returning an undercount.
    if (error) return std::nullopt;  // the process went away meanwhile
    return threads;
}

std::optional<ProcessUsage> otherUsage(std::int32_t pid) {
    const fs::path folder = fs::path("/proc") / std::to_string(pid);
    const auto stat = procFiles::read(folder / "stat");
    if (!stat) return std::nullopt;
    const auto times = parseStatTimes(*stat);
    // The stat times are in clock ticks; a non-positive rate cannot convert them.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!times || ticksPerSecond <= 0) return std::nullopt;
    const auto threads = threadsOf(pid);
    // If the task folder cannot be listed, the whole usage fails.
    if (!threads) return std::nullopt;
    std::uint64_t switches = 0;
    // Threads that have already ended no longer add to the sum.
    for (const auto& [tid, count] : *threads) switches += count;
    const auto tck = static_cast<std::uint64_t>(ticksPerSecond);
    return ProcessUsage{ticksToNanoseconds(times->first, tck), ticksToNanoseconds(times->second, tck), switches};
}

}  // namespace

std::optional<ProcessUsage> LinuxProcessStatistics::usage(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    // The calling process is measured with getrusage instead of its own /proc files.
    if (pid == ::getpid()) return ownUsage();
    return otherUsage(pid);
}

std::optional<ThreadSwitches> LinuxProcessStatistics::threadSwitches(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    return threadsOf(pid);
}

const LinuxProcessStatistics& LinuxProcessStatistics::shared() {
    static const LinuxProcessStatistics statistics;
    return statistics;
}

std::optional<ProcessUsage> FakeProcessStatistics::usage(std::int32_t pid) const {
    // The lock lets a test change values while another thread reads them.
    const std::lock_guard guard(mutex_);
    const auto found = processes_.find(pid);
    if (found == processes_.end()) return std::nullopt;
    return found->second;
}

std::optional<ThreadSwitches> FakeProcessStatistics::threadSwitches(std::int32_t pid) const {
    const std::lock_guard guard(mutex_);
    const auto found = threads_.find(pid);
    if (found == threads_.end()) return std::nullopt;
    return found->second;
}

void FakeProcessStatistics::set(std::int32_t pid, const ProcessUsage& usage) {
    const std::lock_guard guard(mutex_);
    processes_[pid] = usage;
}

void FakeProcessStatistics::setThreads(std::int32_t pid, const ThreadSwitches& threads) {
    const std::lock_guard guard(mutex_);
    threads_[pid] = threads;
}

void FakeProcessStatistics::remove(std::int32_t pid) {
    const std::lock_guard guard(mutex_);
    // Both maps are cleared, so the process disappears from usage and threadSwitches alike.
    processes_.erase(pid);
    threads_.erase(pid);
}

}  // namespace vividra::platform
