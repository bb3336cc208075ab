// The search panel through the model on a generated catalogue of 10,000 wallpapers:
// every keystroke of a four-word query is one assignment of the search text, whose
// search the model times as "search.query". The counters give that span's median and
// p95 against its budget (16 ms). Also the scored pick of similar wallpapers, which
// visits the whole catalogue on each detail page.
//
//   build/release/Tests/Benchmarks/AppModelSearchBenchmark

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "ModelBenchmarkFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

constexpr std::string_view query = "misty forest sunset rain";

void BM_SearchKeystrokesThroughTheModel(benchmark::State& state) {
    bench::BenchmarkModel fixture(bench::generatedCatalogue(10'000));
    PerformanceRecorder::shared().reset();
    std::size_t typed = 0;
    for (auto _ : state) {
        typed = typed % query.size() + 1;  // one more character; after the whole query, start again
        fixture.model->setSearchText(std::string(query.substr(0, typed)));
        benchmark::DoNotOptimize(fixture.model->searchResults().data());
    }
    bench::reportSpan(state, PerformanceSpan::searchQuery);
    state.counters["results"] = static_cast<double>(fixture.model->searchResults().size());
}
BENCHMARK(BM_SearchKeystrokesThroughTheModel)->Unit(benchmark::kMicrosecond);

void BM_ScoredSimilarWallpapers(benchmark::State& state) {
    bench::BenchmarkModel fixture(bench::generatedCatalogue(10'000));
    const Wallpaper shown = fixture.model->catalog().at(1234);
    for (auto _ : state) benchmark::DoNotOptimize(fixture.model->similar(shown).data());
    state.SetLabel(shown.title);
}
BENCHMARK(BM_ScoredSimilarWallpapers)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
