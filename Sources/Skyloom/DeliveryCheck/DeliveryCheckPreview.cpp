// Records 7 to 10 of the delivery check: the stream a player gets is playable, the
// preview downloads byte-exact into the preview cache, and from then on the cached file is
// preferred over the stream and trusted from the ledger without hashing.
#include "Media/PlayabilityProbe.hpp"
#include "Skyloom/DeliveryCheck/DeliveryCheckRun.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

namespace vividra::DeliverySelfCheck {

namespace {

// The probe of a file by the file protocol alone, of a stream over HTTPS alone.
QCoro::Task<bool> isPlayable(const Run& run, MediaStore::Playback target) {
    playabilityProbe::Options probe{.certificateAuthorities = run.model.environment().certificateAuthorities,
                                    .timeout = run.options.probeTimeout,
                                    .stop = run.options.stop};
    co_return co_await tasks::runBlocking(run.options.stop, [target = std::move(target), probe](std::stop_token stop) {
        playabilityProbe::Options bound = probe;
        bound.stop = stop;
        if (const auto* stream = std::get_if<Url>(&target)) return playabilityProbe::isPlayable(stream->string(), bound);
        return playabilityProbe::isPlayable(std::get<MediaStore::Path>(target), bound);
    });
}

}  // namespace

QCoro::Task<void> checkPreview(Run& run) {
    MediaStore& media = run.model.media();
    run.record("preview-stream-is-playable", co_await isPlayable(run, *run.resolvedPreview), "");
    if (!run.assets.preview) co_return;
    const MediaAsset preview = *run.assets.preview;

    const MediaStore::Path previews = run.model.dataRoot() / MediaStore::previewCacheFolder;
    const MediaStore::Path fetched =
        co_await media.fetch(preview, run.catalogue->url(preview), previews / preview.filename(), {}, run.options.stop);
    co_await tasks::runBlocking(run.options.stop, [fetched, preview](std::stop_token stop) {
        MediaIntegrity::verify(fetched, preview, stop);
    });
    run.downloadedPreview = fetched;
    run.record("downloaded-preview-byte-integrity", true, "");
    co_await MediaStore::videoInfo(fetched, run.options.stop);

    const MediaStore::Playback cached = co_await media.resolvePlayback(run.wallpaper, false, run.lease, run.options.stop);
    const auto* file = std::get_if<MediaStore::Path>(&cached);
    const std::string path = file ? file->string() : std::get<Url>(cached).path();
    run.record("cached-preview-preferred-over-stream", file && path.starts_with(previews.string()), path);

    run.record("cached-preview-trusted-without-rehash", co_await media.isVerified(fetched, preview), "");
}

}  // namespace vividra::DeliverySelfCheck
