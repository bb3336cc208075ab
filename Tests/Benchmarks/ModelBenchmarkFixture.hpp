#pragma once
// What the model's benchmarks share: a generated catalogue in the shipped catalogue's
// form, a model over temporary resource and data folders with fake displays, and the
// report of a recorded span against its budget.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/System/LoginItem.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Support/App/FakeDesktop.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::bench {

// The shipped catalogue's form (snake_case), from small word lists.
inline std::string generatedCatalogue(std::size_t size) {
    const std::array<const char*, 12> adjectives{"Misty", "Blue", "Golden", "Silent", "Neon", "Frozen",
                                                 "Crimson", "Ancient", "Electric", "Quiet", "Wild", "Café"};
    const std::array<const char*, 12> nouns{"Forest", "Ocean", "City", "Mountain", "Desert", "River",
                                            "Galaxy", "Harbour", "Garden", "Lights", "Dunes", "Terrace"};
    const std::array<const char*, 9> tags{"sunset", "night", "rain",  "snow",  "waves",
                                          "clouds", "stars", "fog", "autumn"};
    std::mt19937_64 random(20240501);
    Json records = Json::array();
    for (std::size_t i = 0; i < size; ++i) {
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

// The recorded span's median and p95 against its budget, in milliseconds, as counters.
inline void reportSpan(benchmark::State& state, PerformanceSpan span) {
    const auto statistics = PerformanceRecorder::shared().statistics(span);
    if (!statistics) return;
    state.counters["median_ms"] = statistics->medianSeconds * 1000;
    state.counters["p95_ms"] = statistics->p95Seconds * 1000;
    state.counters["budget_ms"] = budgetSeconds(span).value_or(0) * 1000;
}

// A model on a temporary data folder whose resources hold `catalogue` as "catalog.json".
struct BenchmarkModel {
    test::TempDir resources;
    test::TempDir data;
    platform::ManualScheduler scheduler;
    platform::MemoryUserDefaults defaults;
    platform::AppBundle bundle = platform::AppBundle::at(resources / "Missing.app");
    test::FakeDesktop desktop{data.path()};
    platform::FakeLoginItem loginItem;
    std::unique_ptr<AppModel> model;

    explicit BenchmarkModel(const std::string& catalogue) {
        resources.write("catalog.json", catalogue);
        model = makeModel();
    }

    // A fresh model on the same folders (the previous one must be gone first).
    std::unique_ptr<AppModel> makeModel() {
        AppModel::Environment environment;
        environment.scheduler = &scheduler;
        environment.bundle = &bundle;
        environment.arguments = std::vector<std::string>{};
        environment.defaults = &defaults;
        environment.makeEngine = [this](const std::filesystem::path&) { return desktop.makeEngine(scheduler); };
        environment.extensionDocuments = data.path() / "Extension";
        environment.loginItem = &loginItem;
        return std::make_unique<AppModel>(resources.path(), data.path(), std::move(environment));
    }
};

}  // namespace vividra::bench
