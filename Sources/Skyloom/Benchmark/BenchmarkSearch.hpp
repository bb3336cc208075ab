#pragma once
// The benchmark's search and library-scan measurements: the model's own search, Explore
// filter and download scan, driven as the views drive them and timed by their spans.

#include <qcoro/qcorotask.h>

#include <array>
#include <stop_token>
#include <string_view>

#include "Skyloom/Benchmark/BenchmarkOptions.hpp"
#include "Skyloom/Benchmark/BenchmarkReport.hpp"
#include "WallpaperCore/Search/CatalogQuery.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// The texts typed into the search, in order.
inline constexpr std::array<std::string_view, 8> searchQueries{
    "mountain", "neon city", "cat", "space nebula", "abstract", "rain", "car", "forest at night"};

// The Explore filter of pass `pass`: the query text of `pass` mod 8, sorted by the
// rotation latest, popular, liked, title at `pass` mod 4, nothing else set.
CatalogQuery filterQuery(std::int64_t pass);

// Empties the process-wide recorder, then per pass types the eight queries and sets the
// pass's filter; then empties the search text and resets the filter (one more sample of
// each). Returns "search.query" and "catalog.filter", whichever have samples. Never
// suspends: every sample is one uninterrupted computation on the main thread.
QCoro::Task<Results> measureSearch(AppModel& model, const Options& options);

// Empties the process-wide recorder, then per pass awaits a download scan and the
// download limit (which a benchmark run never enforces), until a stop. Returns
// "library.scan" when it has samples.
QCoro::Task<Results> measureLibraryScan(AppModel& model, Options options, std::stop_token stop = {});

}  // namespace vividra::Benchmark
