#pragma once
// Samples of timed operations and their statistics. The process-wide recorder
// (`shared()`) receives every closed span; private recorders summarise durations a
// caller timed itself. Thread-safe: any thread may record and read at any time.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

namespace vividra {

struct PerformanceSample {
    PerformanceSpan span;
    double seconds = 0.0;
    // A size the caller attaches, usually the bytes the operation moved.
    std::optional<std::int64_t> bytes;
    bool succeeded = true;
    std::string detail;

    bool operator==(const PerformanceSample&) const = default;
};

struct PerformanceStatistics {
    PerformanceSpan span;
    std::int64_t count = 0;
    std::int64_t failures = 0;
    double minSeconds = 0.0;
    double medianSeconds = 0.0;
    double p95Seconds = 0.0;
    double p99Seconds = 0.0;
    double maxSeconds = 0.0;
    double meanSeconds = 0.0;
    // Sum of the byte counts that samples carry (0 when none does).
    std::int64_t totalBytes = 0;

    // The span's budget is at least the 95th percentile; false for a p95 that is
    // not a number. Always present: every span has a budget.
    std::optional<bool> withinBudget() const;

    bool operator==(const PerformanceStatistics&) const = default;
};

class PerformanceRecorder {
public:
    // Samples kept per span; recording beyond it drops the oldest.
    static constexpr std::size_t capacity = 2048;

    PerformanceRecorder() = default;
    PerformanceRecorder(const PerformanceRecorder&) = delete;
    PerformanceRecorder& operator=(const PerformanceRecorder&) = delete;

    // The process-wide recorder that closed spans go to.
    static PerformanceRecorder& shared();

    void record(PerformanceSample sample);
    void reset();
    // A copy of the span's samples, oldest first.
    std::vector<PerformanceSample> samples(PerformanceSpan span) const;
    // None when the span has no samples. Percentiles are nearest rank: the
    // ⌈p × n⌉-th smallest duration, no interpolation.
    std::optional<PerformanceStatistics> statistics(PerformanceSpan span) const;
    // One entry per span that has samples, in `allCases<PerformanceSpan>()` order.
    std::vector<PerformanceStatistics> allStatistics() const;

private:
    static std::size_t slot(PerformanceSpan span) { return static_cast<std::size_t>(span); }

    mutable std::mutex lock_;
    std::array<std::deque<PerformanceSample>, performanceSpanCount> samples_;
};

}  // namespace vividra
