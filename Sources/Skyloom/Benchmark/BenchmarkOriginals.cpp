/*
 * Measures how long the sample's first videos take to resolve to their originals through the
 * model's shared media store, and how long each still then takes to make. The timing is done by
 * spans inside those calls. The loop only drives them and afterwards reads the spans back from the
 * process-wide recorder. A failure is swallowed per video, so one bad download does not end the
 * run.
 */
#include "Skyloom/Benchmark/BenchmarkOriginals.hpp"

#include <cstdio>

#include "Skyloom/Benchmark/BenchmarkDownloads.hpp"
#include "Skyloom/MediaStore/DesktopStillStore.hpp"
#include "Skyloom/Model/AppModel.hpp"

namespace vividra::Benchmark {

std::vector<Wallpaper> chosenOriginals(const std::vector<Wallpaper>& sample, std::int64_t originals) {
    std::vector<Wallpaper> chosen;
    for (const Wallpaper& wallpaper : sample) {
        // The limit is checked before anything is added, so a limit of 0 or less chooses nothing,
        // and entries that are not videos are never counted.
        if (static_cast<std::int64_t>(chosen.size()) >= originals) break;
        if (wallpaper.isVideo()) chosen.push_back(wallpaper);
    }
    return chosen;
}

QCoro::Task<Results> measureOriginals(AppModel& model, std::vector<Wallpaper> sample, Options options,
                                      std::stop_token stop) {
    if (options.originals == 0) {
        std::fputs("original.resolve         skipped (--benchmark-originals 0)\n\n", stdout);
        co_return Results{};
    }
    // The recorder is cleared first so the returned figures hold only this measurement's samples.
    PerformanceRecorder::shared().reset();
    const std::vector<Wallpaper> chosen = chosenOriginals(sample, options.originals);
    DesktopStillStore stills(scratchDirectory() / "Stills");
    const std::shared_ptr<MediaStore> media = model.sharedMedia();
    for (const Wallpaper& wallpaper : chosen) {
        if (stop.stop_requested()) break;
        std::filesystem::path original;
        try {
            original = co_await media->resolve(wallpaper, /*download*/ true, {}, stop);
        } catch (const std::exception&) {
            // Without a resolved path there is nothing to make a still from, so this video's still
            // is skipped.
            continue;  // the resolve's span has recorded the failure
        }
        try {
            co_await stills.image(original, stop);
        } catch (const std::exception&) {
            // the still's span has recorded the failure
        }
    }
    co_return recorded({PerformanceSpan::originalResolve, PerformanceSpan::stillGenerate});
}

}  // namespace vividra::Benchmark
