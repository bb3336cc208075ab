// The Explore results list after a sort change over a generated catalogue of 10,000
// wallpapers: the model's filter ("catalog.filter", its median and p95 against the
// budget as counters) and the list model's update by diff that follows it in the same
// change (counters: the whole change's and the list update's p95).
//
//   build/release/Tests/Benchmarks/AppModelResultsListBenchmark

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ModelBenchmarkFixture.hpp"
#include "Percentile.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Lists/ModelLists.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

constexpr std::size_t catalogueSize = 10'000;

void BM_ResultsAfterASortChange(benchmark::State& state) {
    bench::BenchmarkModel fixture(bench::generatedCatalogue(catalogueSize));
    ModelLists lists(*fixture.model);
    const WallpaperSort sorts[] = {WallpaperSort::title, WallpaperSort::popular, WallpaperSort::liked,
                                   WallpaperSort::latest};
    std::size_t turn = 0;
    std::vector<double> whole;
    std::vector<double> listOnly;
    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        CatalogQuery query = fixture.model->query();
        query.sort = sorts[turn++ % std::size(sorts)];
        const auto samplesBefore = PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter).size();
        const auto start = std::chrono::steady_clock::now();
        fixture.model->setQuery(query);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter);
        const double filter = samples.size() > samplesBefore ? samples.back().seconds : 0;
        whole.push_back(seconds);
        listOnly.push_back(seconds - filter);
    }
    bench::reportSpan(state, PerformanceSpan::catalogFilter);
    state.counters["change_p95_ms"] = bench::percentile(whole, 0.95) * 1000;
    state.counters["list_p95_ms"] = bench::percentile(listOnly, 0.95) * 1000;
    state.counters["rows"] = lists.results()->rowCount();
}
BENCHMARK(BM_ResultsAfterASortChange)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
