/*
 * Keeps a bounded queue of timed samples per span behind one mutex, and derives count, failures,
 * nearest-rank percentiles, mean and byte totals from a copy of a queue. Each span's queue sits in
 * a fixed array slot indexed by the enumerator's value. Once capacity is reached, record drops the
 * oldest sample. statistics copies the numbers under the lock and sorts outside it. allStatistics
 * calls statistics once per span, so the entries it combines come from separate lock holds.
 */
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vividra {

namespace {

// The ⌈p × n⌉-th smallest of `sorted` (nearest rank); the only value when n < 2.
double percentile(const std::vector<double>& sorted, double p) {
    const std::size_t n = sorted.size();
    // statistics only calls this after checking that the list is not empty.
    if (n < 2) return sorted.front();
    // With n = 10, p = 0.5 gives ceil(5) − 1 = 4, the 5th smallest, and p = 0.99 gives ceil(9.9) −
    // 1 = 9, the largest. The clamp keeps the index within 0 to n − 1.
    const double rank = std::ceil(p * static_cast<double>(n)) - 1.0;
    const double clamped = std::clamp(rank, 0.0, static_cast<double>(n - 1));
    return sorted[static_cast<std::size_t>(clamped)];
}

std::int64_t saturatingAdd(std::int64_t total, std::int64_t value) {
    std::int64_t sum = 0;
    // On overflow the total sticks at the limit in the direction of the added value, so very large
    // byte counts report the maximum instead of wrapping.
    if (!__builtin_add_overflow(total, value, &sum)) return sum;
    return value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::optional<bool> PerformanceStatistics::withinBudget() const {
    const std::optional<double> budget = budgetSeconds(span);
    // Empty only when budgetSeconds has no entry for the span.
    if (!budget) return std::nullopt;
    return *budget >= p95Seconds;  // false when p95 is not a number
}

PerformanceRecorder& PerformanceRecorder::shared() {
    // Never destroyed: spans may close on other threads while the process exits.
    static auto* const recorder = new PerformanceRecorder();
    return *recorder;
}

void PerformanceRecorder::record(PerformanceSample sample) {
    const std::lock_guard guard(lock_);
    std::deque<PerformanceSample>& list = samples_[slot(sample.span)];
    while (list.size() >= capacity) list.pop_front();
    list.push_back(std::move(sample));
}

void PerformanceRecorder::reset() {
    const std::lock_guard guard(lock_);
    // Swapping with an empty deque releases the storage, which clear alone may keep.
    for (std::deque<PerformanceSample>& list : samples_) std::deque<PerformanceSample>().swap(list);
}

std::vector<PerformanceSample> PerformanceRecorder::samples(PerformanceSpan span) const {
    const std::lock_guard guard(lock_);
    const std::deque<PerformanceSample>& list = samples_[slot(span)];
    // Returns a copy, so the caller can use it after the lock is released.
    return {list.begin(), list.end()};
}

std::optional<PerformanceStatistics> PerformanceRecorder::statistics(PerformanceSpan span) const {
    // Only the numbers are copied under the lock; sorting and summing run outside it.
    std::vector<double> durations;
    std::int64_t failures = 0;
    std::int64_t totalBytes = 0;
    {
        const std::lock_guard guard(lock_);
        const std::deque<PerformanceSample>& list = samples_[slot(span)];
        durations.reserve(list.size());
        for (const PerformanceSample& sample : list) {
            durations.push_back(sample.seconds);
            if (!sample.succeeded) ++failures;
            // A sample without bytes adds nothing, so totalBytes stays 0 when no sample carries a
            // count.
            if (sample.bytes) totalBytes = saturatingAdd(totalBytes, *sample.bytes);
        }
    }
    if (durations.empty()) return std::nullopt;

    // Durations that are not numbers sort last, so a broken sample cannot break the sort.
    std::sort(durations.begin(), durations.end(),
              [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    double sum = 0.0;
    for (const double duration : durations) sum += duration;
    // A duration that is not a number makes the sum and mean not a number too.
    const auto count = static_cast<std::int64_t>(durations.size());
    return PerformanceStatistics{
        .span = span,
        .count = count,
        .failures = failures,
        .minSeconds = durations.front(),
        .medianSeconds = percentile(durations, 0.5),
        .p95Seconds = percentile(durations, 0.95),
        .p99Seconds = percentile(durations, 0.99),
        .maxSeconds = durations.back(),
        .meanSeconds = sum / static_cast<double>(count),
        .totalBytes = totalBytes,
    };
}

std::vector<PerformanceStatistics> PerformanceRecorder::allStatistics() const {
    std::vector<PerformanceStatistics> all;
    // Spans without samples give no statistics and are left out, not reported as zeros.
    for (const PerformanceSpan span : allCases<PerformanceSpan>()) {
        if (auto entry = statistics(span)) all.push_back(*entry);
    }
    return all;
}

}  // namespace vividra
