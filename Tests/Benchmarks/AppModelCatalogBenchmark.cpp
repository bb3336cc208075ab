// The catalogue through the model on a generated catalogue of 10,000 wallpapers: the
// derivation of every list that follows a change of the catalogue or the imports, which
// the model times as "catalog.derive" (counters: its median and p95 against the budget),
// and the model's creation up to ready (reading the documents, the state, the derivation).
//
//   build/release/Tests/Benchmarks/AppModelCatalogBenchmark

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "ModelBenchmarkFixture.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

constexpr std::size_t catalogueSize = 10'000;

void BM_DeriveCatalogueLists(benchmark::State& state) {
    bench::BenchmarkModel fixture(bench::generatedCatalogue(catalogueSize));
    PerformanceRecorder::shared().reset();
    for (auto _ : state) fixture.model->catalogChanged();
    bench::reportSpan(state, PerformanceSpan::catalogDerive);
    state.counters["wallpapers"] = static_cast<double>(fixture.model->catalog().size());
}
BENCHMARK(BM_DeriveCatalogueLists)->Unit(benchmark::kMillisecond);

void BM_CreationUpToReady(benchmark::State& state) {
    bench::BenchmarkModel fixture(bench::generatedCatalogue(catalogueSize));
    fixture.model.reset();
    bool ready = true;
    for (auto _ : state) {
        auto model = fixture.makeModel();
        ready = ready && model->isReady();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    if (!ready) state.SkipWithError("a model did not become ready");
}
BENCHMARK(BM_CreationUpToReady)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
