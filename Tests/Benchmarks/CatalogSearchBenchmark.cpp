// Ranked search over a generated catalogue of 10,000 wallpapers: the prebuilt index
// against the plain search that normalises every wallpaper on each call, plus the
// index construction and the unscored browse filter.
//
//   build/release/Tests/Benchmarks/CatalogSearchBenchmark

#include <array>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "WallpaperCore/Search/CatalogIndex.hpp"
#include "WallpaperCore/Search/CatalogQuery.hpp"
#include "WallpaperCore/Search/CatalogSearch.hpp"

using namespace vividra;

namespace {

// Times four operations on one shared catalogue of 10,000 generated wallpapers: ranked search
// through a prebuilt CatalogIndex, the same queries through CatalogSearch::results over the raw
// catalogue, building the index itself, and the unscored CatalogQuery filter under each sort
// order. The catalogue and the index are function-local statics, built on the first call and then
// reused by every later benchmark, so each search timing measures lookups rather than setup. The
// search benchmarks take their query, and browseFilter its sort, from the benchmark argument; the
// "results" counter keeps the count from the last iteration.
constexpr std::size_t catalogueSize = 10'000;

// Titles, slugs and tags from small word lists; about one wallpaper in eight has
// an accented title, so both folding paths are exercised.
const std::vector<Wallpaper>& catalogue() {
    // The generator has a fixed seed, so every run and every benchmark gets the same catalogue.
    static const std::vector<Wallpaper> wallpapers = [] {
        const std::array<const char*, 12> adjectives{"Misty", "Blue", "Golden", "Silent", "Neon", "Frozen",
                                                     "Crimson", "Ancient", "Electric", "Quiet", "Wild", "Café"};
        const std::array<const char*, 12> nouns{"Forest", "Ocean", "City", "Mountain", "Desert", "River",
                                                "Galaxy", "Harbour", "Garden", "Lights", "Dunes", "Terrace"};
        const std::array<const char*, 10> tags{"sunset", "night", "rain", "snow", "waves",
                                               "clouds", "stars", "fog", "autumn", "Crème Brûlée"};
        const std::array<std::int64_t, 18> categories{1, 2, 3, 4, 5, 6, 7, 9, 14, 15, 16, 17, 18, 19, 20, 21, 22, 8};
        std::mt19937_64 random(20240501);
        std::vector<Wallpaper> result;
        result.reserve(catalogueSize);
        for (std::size_t i = 0; i < catalogueSize; ++i) {
            Wallpaper wallpaper;
            wallpaper.key = static_cast<std::int64_t>(i) + 1;
            // Each field takes its draws from the one generator in a fixed order, so reordering or
            // adding a draw changes every wallpaper after it.
            const std::string adjective = adjectives.at(random() % adjectives.size());
            const std::string noun = nouns.at(random() % nouns.size());
            wallpaper.title = adjective + " " + noun + " " + std::to_string(random() % 100);
            wallpaper.slug = adjective + "-" + noun;
            wallpaper.categoryId = categories.at(random() % categories.size());
            wallpaper.downloads = static_cast<std::int64_t>(random() % 100'000);
            wallpaper.likes = static_cast<std::int64_t>(random() % 10'000);
            // The month is 10 plus 0 to 2, so 10 to 12, and the day is 10 plus 0 to 18, so 10 to
            // 28; for example, draws of 2 and 18 give "2024-12-28".
            wallpaper.createdAt = "2024-" + std::to_string(10 + random() % 3) + "-" + std::to_string(10 + random() % 19);
            wallpaper.resolutionWidth = 3840;
            wallpaper.resolutionHeight = 2160;
            // The three tags are drawn with repetition, so a wallpaper can carry the same tag more
            // than once.
            for (int t = 0; t < 3; ++t) wallpaper.tags.emplace_back(tags.at(random() % tags.size()));
            result.push_back(std::move(wallpaper));
        }
        return result;
    }();
    return wallpapers;
}

const CatalogIndex& index() {
    // Built from the same static catalogue, so index and plain search rank identical data.
    static const CatalogIndex built(catalogue());
    return built;
}

// DenseRange(0, queries.size() - 1) below makes one case per entry, arguments 0 to 4, which
// queries.at turns back into the text.
const std::array<const char*, 5> queries{"ocean", "Blue Ocean", "café", "the", "misty forest sunset rain"};

void indexSearch(benchmark::State& state) {
    const char* query = queries.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(query);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto ids = index().search(query);
        found = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

void plainSearch(benchmark::State& state) {
    const char* query = queries.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(query);
    std::size_t found = 0;
    for (auto _ : state) {
        const auto wallpapers = CatalogSearch::results(query, catalogue());
        found = wallpapers.size();
        benchmark::DoNotOptimize(wallpapers.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

void indexBuild(benchmark::State& state) {
    for (auto _ : state) {
        // The index is destroyed at the end of each iteration, so its teardown is timed along with
        // its construction.
        const CatalogIndex built(catalogue());
        benchmark::DoNotOptimize(built.entries().data());
    }
}

void browseFilter(benchmark::State& state) {
    CatalogQuery query;
    query.text = "ocean";
    // DenseRange(0, 3) needs at least four sort cases; with fewer, at() throws.
    query.sort = WallpaperSort::allCases().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(std::string(query.sort.rawValue()));
    for (auto _ : state) {
        const auto wallpapers = query.results(catalogue());
        benchmark::DoNotOptimize(wallpapers.data());
    }
}

}  // namespace

BENCHMARK(indexSearch)->DenseRange(0, queries.size() - 1)->Unit(benchmark::kMicrosecond);
// Plain search normalises every wallpaper on each call, so it is reported in milliseconds where
// the index search uses microseconds.
BENCHMARK(plainSearch)->DenseRange(0, queries.size() - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(indexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(browseFilter)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
