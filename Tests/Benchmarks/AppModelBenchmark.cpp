// Cost of the save step that follows every assignment to the model's state, on the main
// thread, with a large user state: 10,000 favourites and history entries and 100
// playlists. One step must stay under one frame (16 ms) at p95.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "ModelBenchmarkFixture.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;

namespace {

PersistentState largeState() {
    PersistentState state;
    for (int index = 0; index < 10'000; ++index) {
        const std::string id = std::to_string(1'000'000 + index);
        state.favorites.insert(id);
        state.favoriteHistory.push_back(id);
        state.history.push_back(id);
    }
    for (int index = 0; index < 100; ++index) {
        std::vector<std::string> ids;
        for (int item = 0; item < 50; ++item) ids.push_back(std::to_string(1'000'000 + index * 50 + item));
        state.playlists.emplace_back(uuid::random(), "Playlist " + std::to_string(index), ids, 60.0, false);
    }
    return state;
}

void BM_SaveStepOfALargeState(benchmark::State& benchmarkState) {
    bench::BenchmarkModel fixture("[]");
    AppModel& model = *fixture.model;
    PersistentState state = largeState();
    model.setState(state);
    int counter = 0;
    for (auto _ : benchmarkState) {
        state.settings.dayMinute = 300 + (++counter % 60);  // a real change every step
        model.setState(state);
    }
}
// One save per repetition, so that the statistics are those of single saves.
BENCHMARK(BM_SaveStepOfALargeState)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(200)->ReportAggregatesOnly(true)->ComputeStatistics(
    "p95", [](const std::vector<double>& values) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
    });

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
