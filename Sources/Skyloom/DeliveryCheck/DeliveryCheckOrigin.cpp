// Records 1 to 6 of the delivery check: the catalogue names the owned origin, the
// wallpaper starts cold, its poster comes from that origin, verifies and decodes, and its
// preview resolves to a stream there without downloading the original.
#include <QUrl>

#include "Skyloom/DeliveryCheck/DeliveryCheckRun.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

namespace vividra::DeliverySelfCheck {

namespace {

// Two absent hosts are equal, an absent and a present one are not, present ones compare as text.
bool sameHost(const std::optional<Url>& url, const Url& base) {
    const std::string host = url ? url->host() : std::string();
    return host == base.host();
}

// The preview resolved to a stream on the catalogue's origin, at the preview's own path.
bool streamsFromOrigin(const MediaStore::Playback& resolved, const Run& run) {
    const auto* stream = std::get_if<Url>(&resolved);
    if (!stream || stream->scheme() == "file") return false;
    if (stream->scheme() != "https") return false;
    if (!sameHost(*stream, run.catalogue->baseURL)) return false;
    if (!run.assets.preview) return false;
    const std::string& path = stream->path();
    const std::string& listed = run.assets.preview->path;
    return path.size() >= listed.size() && path.compare(path.size() - listed.size(), listed.size(), listed) == 0;
}

}  // namespace

QCoro::Task<void> checkOrigin(Run& run) {
    MediaStore& media = run.model.media();
    run.catalogue->validate(std::nullopt);

    const std::string& host = run.catalogue->baseURL.host();
    run.record("owned-origin", !host.empty() && host == run.options.ownedDeliveryHost, "");

    const std::optional<MediaStore::Path> cold = co_await media.localURL(run.wallpaper);
    run.record("cold-original-not-bundled", !cold, "");

    const QUrl poster = run.model.posterURL(run.wallpaper);
    const std::optional<Url> posterAddress = Url::parse(poster.toString(QUrl::FullyEncoded).toStdString());
    run.record("poster-comes-from-owned-origin",
               !poster.isLocalFile() && sameHost(posterAddress, run.catalogue->baseURL), "");

    // A poster address that is no URL is no poster of the catalogue either.
    if (!posterAddress) throw DeliveryError::unavailable();
    const MediaStore::Path posterFile = co_await media.resolvePoster(*posterAddress, true, run.options.stop);
    co_await tasks::runBlocking(run.options.stop, [posterFile, asset = run.assets.poster](std::stop_token stop) {
        MediaIntegrity::verify(posterFile, asset, stop);
    });
    const std::optional<QImage> image = co_await PosterCache::shared().imageAsync(posterFile);
    run.record("downloaded-original-poster-decodes", image.has_value(), "");

    run.resolvedPreview = co_await media.resolvePlayback(run.wallpaper, false, run.lease, run.options.stop);
    run.record("preview-streams-from-owned-origin", streamsFromOrigin(*run.resolvedPreview, run),
               absoluteText(*run.resolvedPreview));

    const std::optional<MediaStore::Path> stillCold = co_await media.localURL(run.wallpaper);
    run.record("preview-does-not-download-master", !stillCold, "");
}

}  // namespace vividra::DeliverySelfCheck
