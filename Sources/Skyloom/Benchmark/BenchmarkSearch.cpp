/*
 * Drives the model's own search and Explore filter setters, and its download scan, in loops. Those
 * calls record their spans in the process-wide recorder, which each measurement clears first and
 * reads back at the end through recorded.
 */
#include "Skyloom/Benchmark/BenchmarkSearch.hpp"

#include "Skyloom/Model/AppModel.hpp"

namespace vividra::Benchmark {

CatalogQuery filterQuery(std::int64_t pass) {
    static constexpr std::array<WallpaperSort::Case, 4> rotation{WallpaperSort::latest, WallpaperSort::popular,
                                                                 WallpaperSort::liked, WallpaperSort::title};
    CatalogQuery query;
    // Pass 5, for example, gives "rain" (5 mod 8) sorted by popular (5 mod 4 = 1).
    query.text = std::string(searchQueries[static_cast<std::size_t>(pass % 8)]);
    query.sort = WallpaperSort{rotation[static_cast<std::size_t>(pass % 4)]};
    return query;
}

QCoro::Task<Results> measureSearch(AppModel& model, const Options& options) {
    PerformanceRecorder::shared().reset();
    for (std::int64_t pass = 0; pass < options.searchPasses; ++pass) {
        // Each call is one search sample, so a pass adds eight searches and one filter.
        for (const std::string_view text : searchQueries) model.setSearchText(std::string(text));
        model.setQuery(filterQuery(pass));
    }
    model.setSearchText({});
    model.setQuery(CatalogQuery{});
    co_return recorded({PerformanceSpan::searchQuery, PerformanceSpan::catalogFilter});
}

QCoro::Task<Results> measureLibraryScan(AppModel& model, Options options, std::stop_token stop) {
    PerformanceRecorder::shared().reset();
    // The stop is checked only between passes, so a pass that has started finishes its scan and
    // its limit.
    for (std::int64_t pass = 0; pass < options.scanPasses && !stop.stop_requested(); ++pass) {
        co_await model.scanDownloads();
        co_await model.enforceDownloadLimit();
    }
    co_return recorded({PerformanceSpan::libraryScan});
}

}  // namespace vividra::Benchmark
