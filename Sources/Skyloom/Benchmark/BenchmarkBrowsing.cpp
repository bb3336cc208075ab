/*
 * Measures the two image paths of the browse screens for a sample of wallpapers, each function
 * starting from an empty process-wide recorder so that its returned spans hold only its own
 * samples. Posters are located through the model, fetched into the disk cache when remote, and
 * decoded with the memory cache emptied first. Video previews are resolved under a fresh lease,
 * played to a first frame in one shared FrameHost, then released. Both loops check `stop` only
 * between wallpapers.
 */
#include "Skyloom/Benchmark/BenchmarkBrowsing.hpp"

#include <variant>

#include "Skyloom/Benchmark/BenchmarkFrameHost.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::Benchmark {

namespace fs = std::filesystem;

QCoro::Task<Results> measurePosters(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop) {
    PerformanceRecorder::shared().reset();
    const std::shared_ptr<MediaStore> media = model.sharedMedia();
    for (const Wallpaper& wallpaper : sample) {
        if (stop.stop_requested()) break;
        // Every decode is a real one, never a lookup in the memory cache.
        PosterCache::shared().removeAll();
        const QUrl location = model.posterURL(wallpaper);
        fs::path file;
        if (location.isLocalFile()) {
            file = location.toLocalFile().toStdString();
        } else {
            const std::optional<Url> remote = Url::parse(location.toString(QUrl::FullyEncoded).toStdString());
            // A poster address that Url cannot parse is skipped and leaves no sample at all.
            if (!remote) continue;
            try {
                file = co_await media->resolvePoster(*remote, /*measured*/ true, stop);
            } catch (const std::exception&) {
                continue;  // the fetch's span has recorded the failure
            }
        }
        // The decode is what records poster.decode; a local poster reaches here with no fetch
        // sample.
        co_await PosterCache::shared().imageAsync(file);
    }
    co_return recorded({PerformanceSpan::posterFetch, PerformanceSpan::posterDecode});
}

QCoro::Task<Results> measurePreviews(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop) {
    PerformanceRecorder::shared().reset();
    const std::shared_ptr<MediaStore> media = model.sharedMedia();
    FrameHost host;
    std::vector<double> firstFrames;
    for (const Wallpaper& wallpaper : sample) {
        if (stop.stop_requested()) break;
        if (!wallpaper.isVideo()) continue;
        // A new lease per video, so each release hands back only this resolve's hold.
        const std::string lease = uuid::random();
        MediaStore::Playback playback;
        try {
            playback = co_await media->resolvePlayback(wallpaper, /*original*/ false, lease, stop);
        } catch (const std::exception&) {
            continue;  // the resolve's span has recorded the failure; there is no lease to hand back
        }
        const QUrl source = std::holds_alternative<fs::path>(playback)
                                ? QUrl::fromLocalFile(QString::fromStdString(std::get<fs::path>(playback).string()))
                                : QUrl(QString::fromStdString(std::get<Url>(playback).string()));
        // A player error or no first frame within the host's limit adds no sample, but the lease
        // is still released below.
        if (const std::optional<double> seconds = co_await host.timeToFirstFrame(source)) firstFrames.push_back(*seconds);
        co_await media->releasePreview(lease);
        co_await media->trimPreviewCache();
    }
    Results results = recorded({PerformanceSpan::previewResolve});
    // First-frame times come from the host rather than the recorder, so they are turned into
    // statistics here and placed between the resolve and verify figures.
    if (auto frames = statistics(PerformanceSpan::previewFirstFrame, firstFrames)) results.push_back(*frames);
    const Results verified = recorded({PerformanceSpan::mediaVerify});
    results.insert(results.end(), verified.begin(), verified.end());
    co_return results;
}

}  // namespace vividra::Benchmark
