// Cost of timing an operation: opening and closing one span (it wraps work that runs
// on every change of the search text), and the statistics of a full span.
#include <benchmark/benchmark.h>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

using namespace vividra;

static void BM_SpanOpenAndClose(benchmark::State& state) {
    for (auto _ : state) {
        Diagnostics::begin(PerformanceSpan::searchQuery, "search").end(true, std::nullopt);
    }
}
BENCHMARK(BM_SpanOpenAndClose)->Threads(1)->Threads(8);

static void BM_StatisticsOfAFullSpan(benchmark::State& state) {
    PerformanceRecorder recorder;
    for (std::size_t index = 0; index < PerformanceRecorder::capacity; ++index) {
        recorder.record({PerformanceSpan::catalogFilter, static_cast<double>(index % 97) * 0.0001, 10, true, ""});
    }
    for (auto _ : state) benchmark::DoNotOptimize(recorder.statistics(PerformanceSpan::catalogFilter));
}
BENCHMARK(BM_StatisticsOfAFullSpan);
