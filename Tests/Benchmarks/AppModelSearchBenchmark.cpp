// The search panel through the model on a generated catalogue of 10,000 wallpapers:
// every keystroke of a four-word query is one assignment of the search text, whose
// search the model times as "search.query". The counters give that span's median and
// p95 against its budget (16 ms). Also the scored pick of similar wallpapers, which
// visits the whole catalogue on each detail page.
//
//   build/release/Tests/Benchmarks/AppModelSearchBenchmark

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Support/App/FakeDesktop.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

constexpr std::size_t catalogueSize = 10'000;
constexpr std::string_view query = "misty forest sunset rain";

// The shipped catalogue's form (snake_case), from small word lists.
std::string generatedCatalogue() {
    const std::array<const char*, 12> adjectives{"Misty", "Blue", "Golden", "Silent", "Neon", "Frozen",
                                                 "Crimson", "Ancient", "Electric", "Quiet", "Wild", "Café"};
    const std::array<const char*, 12> nouns{"Forest", "Ocean", "City", "Mountain", "Desert", "River",
                                            "Galaxy", "Harbour", "Garden", "Lights", "Dunes", "Terrace"};
    const std::array<const char*, 9> tags{"sunset", "night", "rain",  "snow",  "waves",
                                          "clouds", "stars", "fog", "autumn"};
    std::mt19937_64 random(20240501);
    Json records = Json::array();
    for (std::size_t i = 0; i < catalogueSize; ++i) {
        const std::string adjective = adjectives.at(random() % adjectives.size());
        const std::string noun = nouns.at(random() % nouns.size());
        Json tagList = Json::array();
        for (int t = 0; t < 3; ++t) tagList.push_back(tags.at(random() % tags.size()));
        records.push_back(Json{{"key", static_cast<std::int64_t>(i) + 1},
                               {"title", adjective + " " + noun + " " + std::to_string(random() % 100)},
                               {"slug", adjective + "-" + noun},
                               {"category_id", 1 + static_cast<std::int64_t>(random() % 20)},
                               {"downloads", static_cast<std::int64_t>(random() % 100'000)},
                               {"likes", static_cast<std::int64_t>(random() % 10'000)},
                               {"created_at", "2024-1" + std::to_string(random() % 3) + "-1" +
                                                  std::to_string(random() % 10)},
                               {"tags", tagList}});
    }
    return records.dump();
}

struct BenchmarkModel {
    test::TempDir resources;
    test::TempDir data;
    platform::ManualScheduler scheduler;
    platform::MemoryUserDefaults defaults;
    platform::AppBundle bundle = platform::AppBundle::at(resources / "Missing.app");
    test::FakeDesktop desktop{data.path()};
    platform::FakeLoginItem loginItem;
    std::unique_ptr<AppModel> model;

    BenchmarkModel() {
        resources.write("catalog.json", generatedCatalogue());
        AppModel::Environment environment;
        environment.scheduler = &scheduler;
        environment.bundle = &bundle;
        environment.arguments = std::vector<std::string>{};
        environment.defaults = &defaults;
        environment.makeEngine = [this](const std::filesystem::path&) { return desktop.makeEngine(scheduler); };
        environment.extensionDocuments = data.path() / "Extension";
        environment.loginItem = &loginItem;
        model = std::make_unique<AppModel>(resources.path(), data.path(), std::move(environment));
    }
};

void BM_SearchKeystrokesThroughTheModel(benchmark::State& state) {
    BenchmarkModel fixture;
    PerformanceRecorder::shared().reset();
    std::size_t typed = 0;
    for (auto _ : state) {
        typed = typed % query.size() + 1;  // one more character; after the whole query, start again
        fixture.model->setSearchText(std::string(query.substr(0, typed)));
        benchmark::DoNotOptimize(fixture.model->searchResults().data());
    }
    const auto statistics = PerformanceRecorder::shared().statistics(PerformanceSpan::searchQuery);
    if (statistics) {
        state.counters["median_ms"] = statistics->medianSeconds * 1000;
        state.counters["p95_ms"] = statistics->p95Seconds * 1000;
        state.counters["budget_ms"] = budgetSeconds(PerformanceSpan::searchQuery).value_or(0) * 1000;
    }
    state.counters["results"] = static_cast<double>(fixture.model->searchResults().size());
}
BENCHMARK(BM_SearchKeystrokesThroughTheModel)->Unit(benchmark::kMicrosecond);

void BM_ScoredSimilarWallpapers(benchmark::State& state) {
    BenchmarkModel fixture;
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
