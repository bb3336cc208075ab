#pragma once
// Stand-ins for the machine the energy check measures: processes listed from a table, and
// counters that grow at fixed rates on a manual scheduler's time, so that every
// measurement over a known interval has a known result.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/System/ProcessList.hpp"
#include "Platform/System/ProcessStatistics.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/EnergyCheck/EnergySampling.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/SchedulerClock.hpp"

namespace vividra::test {

// Processes listed in the order added; a process without a name cannot be named.
class TableProcessList final : public platform::ProcessList {
public:
    void add(std::int32_t pid, std::optional<std::string> name) { processes_.emplace_back(pid, std::move(name)); }
    std::vector<std::int32_t> ids() const override {
        std::vector<std::int32_t> result;
        for (const auto& [pid, name] : processes_) result.push_back(pid);
        return result;
    }
    std::optional<std::string> name(std::int32_t pid) const override {
        for (const auto& [id, name] : processes_) {
            if (id == pid) return name;
        }
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::int32_t, std::optional<std::string>>> processes_;
};

// Counters growing at constant rates per second of the scheduler's time: CPU as a share
// of one processor (percent) and wake-ups per second, with the wake-ups spread over the
// process's threads. A process exists from `from` to `until` (seconds).
class RateStatistics final : public platform::ProcessStatistics {
public:
    struct Process {
        double cpuPercent = 0;
        double wakeupsPerSecond = 0;
        double from = 0;
        double until = 1e9;
    };

    explicit RateStatistics(const platform::ManualScheduler& scheduler) : scheduler_(scheduler) {}

    void set(std::int32_t pid, Process process) { processes_[pid] = process; }

    std::optional<platform::ProcessUsage> usage(std::int32_t pid) const override {
        const auto process = alive(pid);
        if (!process) return std::nullopt;
        const double t = now();
        return platform::ProcessUsage{
            .userNanoseconds = static_cast<std::uint64_t>(process->cpuPercent / 100.0 * t * 1e9),
            .systemNanoseconds = 0,
            .voluntaryContextSwitches = static_cast<std::uint64_t>(process->wakeupsPerSecond * t),
        };
    }
    // One thread (the process's id) holds all wake-ups.
    std::optional<platform::ThreadSwitches> threadSwitches(std::int32_t pid) const override {
        const auto counts = usage(pid);
        if (!counts) return std::nullopt;
        return platform::ThreadSwitches{{pid, counts->voluntaryContextSwitches}};
    }

private:
    double now() const { return std::chrono::duration<double>(scheduler_.now()).count(); }
    std::optional<Process> alive(std::int32_t pid) const {
        const auto found = processes_.find(pid);
        if (found == processes_.end() || now() < found->second.from || now() > found->second.until) return std::nullopt;
        return found->second;
    }

    const platform::ManualScheduler& scheduler_;
    std::map<std::int32_t, Process> processes_;
};

// A fake machine: its process list, its counters and a scheduler whose time is the clock.
struct FakeMachine {
    static constexpr std::int32_t ownPid = 10;

    EnergyCheck::Sampling sampling() {
        return EnergyCheck::Sampling{
            .processes = &processes, .statistics = &statistics, .clock = &clock, .scheduler = &scheduler,
            .ownPid = ownPid, .stop = stop.get_token()};
    }

    platform::ManualScheduler scheduler;
    SchedulerClock clock{scheduler};
    TableProcessList processes;
    RateStatistics statistics{scheduler};
    std::stop_source stop;
};

// Runs `task` to its end, moving the scheduler's time on by `step` whenever the task
// waits on it (and only then, so that time moves exactly as far as the task waits);
// `beforeStep` sees each step.
template <typename T>
T completeOn(platform::ManualScheduler& scheduler, QCoro::Task<T> task,
             std::chrono::nanoseconds step = std::chrono::seconds(1), const std::function<void()>& beforeStep = {}) {
    std::optional<T> result;
    auto driver = [](QCoro::Task<T> inner, std::optional<T>* into) -> QCoro::Task<void> {
        *into = co_await std::move(inner);
    }(std::move(task), &result);
    while (!result) {
        if (!runUntil([&] { return result.has_value() || scheduler.pending() > 0; })) throw DeadlinePassed();
        if (result) break;
        if (beforeStep) beforeStep();
        scheduler.advance(step);
    }
    return std::move(*result);
}

}  // namespace vividra::test
