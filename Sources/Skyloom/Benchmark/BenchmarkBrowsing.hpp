#pragma once
// The benchmark's poster and preview measurements: each sample wallpaper's poster through
// the cards' path (located, fetched when remote, decoded), and each video's preview through
// the detail page's path (resolved under a lease, played to its first frame, handed back).

#include <qcoro/qcorotask.h>

#include <stop_token>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkReport.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// Empties the process-wide recorder; per wallpaper empties the poster memory cache, fetches
// a remote poster into the poster disk cache (measured) and decodes the file. Returns
// "poster.fetch" and "poster.decode", whichever have samples. A fetch that fails leaves
// nothing to decode. A stop ends the fetch in progress and the loop.
QCoro::Task<Results> measurePosters(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop = {});

// Empties the process-wide recorder; per video resolves its preview under a new lease,
// times its first frame in one first-frame host, then hands the lease back and trims the
// preview cache. Returns "preview.resolve", "preview.first_frame" (the host's durations)
// and "media.verify", whichever have samples. A stop ends the resolve in progress and the
// loop (the first frame in progress is still awaited).
QCoro::Task<Results> measurePreviews(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop = {});

}  // namespace vividra::Benchmark
