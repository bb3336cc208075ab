/*
 * Works out how long one energy measurement lasts and measures what processes cost across a wait.
 * `measure` snapshots the asked process and every process whose name begins with `decoderName`,
 * pauses on the sampling scheduler, and snapshots them again. `reading` and `sum` then turn each
 * pair of snapshots into an `EnergyReading` over the time the clock says passed. For any process
 * other than `ownPid`, per-thread switch counts stand in for its idle wake-up counter. Every
 * `Sampling` pointer is dereferenced unchecked, so all must be set.
 */
#include "Skyloom/EnergyCheck/EnergySampling.hpp"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <unistd.h>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra::EnergyCheck {

namespace {

// The C locale, made once: strtod_l reads "." as the decimal point whatever the
// process's locale (Qt sets it from the environment).
locale_t cLocale() {
    // Made on the first call only; a null result from newlocale is kept, and it makes every later
    // `wholeNumber` give none rather than read in the process's locale.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// These six characters are those isspace accepts in the C locale; strtod would skip them silently,
// so `wholeNumber` turns away a leading one to keep the "no white space before it" rule.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Accepts the text only when strtod_l uses up every character: "2.5" gives 2.5, while "2.5s", " 2"
// and "" give none.
std::optional<double> wholeNumber(const std::string& text) {
    if (text.empty() || isCSpace(text.front()) || cLocale() == static_cast<locale_t>(nullptr)) return std::nullopt;
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, cLocale());
    // `end` stops short of the terminator whenever anything is left over, trailing spaces
    // included.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// The stop is a default `std::stop_token`, which never reports a stop, so a system sampling always
// runs its waits to the end.
Sampling Sampling::system(platform::Scheduler& scheduler) {
    return Sampling{
        .processes = &platform::LinuxProcessList::shared(),
        .statistics = &platform::LinuxProcessStatistics::shared(),
        .clock = &platform::SystemClock::shared(),
        .scheduler = &scheduler,
        .ownPid = static_cast<std::int32_t>(::getpid()),
        .stop = {},
    };
}

// Only the first "--energy-seconds" counts, since find stops there. Example: {"--energy-seconds",
// "5"} gives 5; "100000" gives 86400; a trailing "--energy-seconds" gives `defaultInterval`.
double measuringInterval(const std::vector<std::string>& arguments) {
    const auto option = std::find(arguments.begin(), arguments.end(), "--energy-seconds");
    if (option == arguments.end() || std::next(option) == arguments.end()) return defaultInterval;
    const std::optional<double> value = wholeNumber(*std::next(option));
    // "inf" and "nan" are numbers to strtod, but no wait can last that long.
    if (!value || !std::isfinite(*value)) return defaultInterval;
    // Negative values pass through here; `measure` clamps them to 0 for its wait.
    return std::min(*value, longestInterval);
}

// Ids of 0 or below are skipped, as are processes whose name cannot be read.
std::vector<std::int32_t> pids(std::string_view name, const platform::ProcessList& processes) {
    std::vector<std::int32_t> result;
    for (const std::int32_t pid : processes.ids()) {
        if (pid <= 0) continue;
        const std::optional<std::string> found = processes.name(pid);
        if (!found) continue;
        if (text::repairedUtf8(*found).starts_with(name)) result.push_back(pid);
    }
    return result;
}

// `threads` stays empty for the calling process, so `reading` then uses its process counters
// alone.
std::optional<ProcessSnapshot> snapshot(std::int32_t pid, const Sampling& sampling) {
    const std::optional<EnergySnapshot> counters = EnergySnapshot::read(pid, *sampling.statistics);
    if (!counters) return std::nullopt;
    ProcessSnapshot result{.counters = *counters, .threads = std::nullopt};
    // Another process's wake-ups are those of its live threads, which fall when one
    // ends; its threads are compared one by one instead (when they can be read).
    if (pid != sampling.ownPid) result.threads = sampling.statistics->threadSwitches(pid);
    return result;
}

SnapshotTable snapshots(std::string_view name, const Sampling& sampling) {
    SnapshotTable table;
    for (const std::int32_t pid : pids(name, *sampling.processes)) {
        if (auto taken = snapshot(pid, sampling)) table.emplace(pid, std::move(*taken));
    }
    return table;
}

// Example: thread 7 went from 10 to 15 switches and adds 5; thread 9, absent before, adds its 4; a
// thread 7 now at 3 (below 10) is a new thread and adds 3. Without threads at both ends, the
// process counters alone decide.
std::optional<EnergyReading> reading(const ProcessSnapshot& from, const ProcessSnapshot& to, double seconds) {
    if (!from.threads || !to.threads) return EnergySnapshot::reading(from.counters, to.counters, seconds);
    std::uint64_t added = 0;
    for (const auto& [tid, switches] : *to.threads) {
        const auto before = from.threads->find(tid);
        // A thread born meanwhile counts whole; so does one whose id came back for a new thread.
        const bool sameThread = before != from.threads->end() && before->second <= switches;
        added += sameThread ? switches - before->second : switches;
    }
    // The end counters are kept except the idle wake-ups, which become the start value plus
    // `added`. That makes the difference taken by `EnergySnapshot::reading` exactly `added`, so it
    // never goes down.
    EnergySnapshot continued = to.counters;
    continued.idleWakeups = from.counters.idleWakeups + added;
    return EnergySnapshot::reading(from.counters, continued, seconds);
}

// `total` stays none until a first process gives a reading. An id found only at the end (started
// during the wait) or only at the start (ended) adds nothing. `seconds` is set once, not summed.
std::optional<EnergyReading> sum(const SnapshotTable& from, const SnapshotTable& to, double seconds) {
    std::optional<EnergyReading> total;
    for (const auto& [pid, before] : from) {
        const auto after = to.find(pid);
        if (after == to.end()) continue;
        const std::optional<EnergyReading> one = reading(before, after->second, seconds);
        if (!one) continue;
        if (!total) total = EnergyReading{.seconds = seconds};
        total->cpuSeconds += one->cpuSeconds;
        total->idleWakeups += one->idleWakeups;
        total->interruptWakeups += one->interruptWakeups;
        total->energyNanojoules += one->energyNanojoules;
    }
    return total;
}

QCoro::Task<Measurement> measure(std::int32_t pid, double seconds, Sampling sampling) {
    const std::optional<ProcessSnapshot> before = snapshot(pid, sampling);
    const SnapshotTable decodersBefore = snapshots(decoderName, sampling);
    const double start = sampling.clock->monotonic();
    // The clamp keeps the conversion in range: -3 waits 0 s, and 86400 s fits in nanoseconds.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::clamp(seconds, 0.0, longestInterval)));
    // A stop ends the wait: the readings cover the shorter time that passed.
    co_await tasks::pause(*sampling.scheduler, wait, sampling.stop);
    // The readings divide by `elapsed`, not `seconds`, so a wait cut short by the stop still
    // yields per-second rates. A zero wait can leave `elapsed` at 0, and `reading` then gives
    // none.
    const double elapsed = sampling.clock->monotonic() - start;
    const std::optional<ProcessSnapshot> after = snapshot(pid, sampling);
    const SnapshotTable decodersAfter = snapshots(decoderName, sampling);
    Measurement result;
    // `own` stays none when either snapshot failed, for example when the process ended during the
    // wait. The decoder readings are formed regardless.
    if (before && after) result.own = reading(*before, *after, elapsed);
    result.decoder = sum(decodersBefore, decodersAfter, elapsed);
    co_return result;
}

// The budget's limits are written beside the measured rates, so each entry of the file can be
// judged on its own.
Json stateRecord(const EnergyVerdict& verdict) {
    const EnergyReading& reading = verdict.reading;
    return Json{
        {"name", verdict.budget.name},
        {"passed", verdict.passed()},
        {"cpuPercent", reading.cpuPercent()},
        {"idleWakeupsPerSecond", reading.idleWakeupsPerSecond()},
        {"interruptWakeupsPerSecond", reading.interruptWakeupsPerSecond()},
        {"milliwatts", reading.milliwatts()},
        {"cpuBudgetPercent", verdict.budget.cpuPercent},
        {"idleWakeupBudgetPerSecond", verdict.budget.idleWakeupsPerSecond},
    };
}

}  // namespace vividra::EnergyCheck
