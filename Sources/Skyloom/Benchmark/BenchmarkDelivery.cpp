/*
 * Times the first byte of delivery-service answers for a sample's posters and leading previews.
 * deliveryTargets picks the files from the catalogue document, and measureDelivery copies
 * everything the request loop needs and hands it to one blocking worker. There timeFirstByte
 * records one delivery.first_byte span per file in the process-wide recorder, which
 * measureDelivery then reads back.
 */
#include "Skyloom/Benchmark/BenchmarkDelivery.hpp"

#include <optional>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Delivery/HTTPFirstByte.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"

namespace vividra::Benchmark {

namespace {

// One target's sample: the clock runs from the prepared request to the first byte.
void timeFirstByte(FirstByteSession* session, const MediaManifest& manifest, const MediaAsset& asset,
                   const std::vector<std::pair<std::string, std::string>>& headers, std::stop_token stop) {
    const Url url = manifest.url(asset);
    // The span opens before anything can fail, so a missing session or a thrown request still ends
    // it as a failed sample instead of leaving no sample.
    const ActiveSpan span = Diagnostics::begin(PerformanceSpan::deliveryFirstByte, asset.filename());
    try {
        if (session == nullptr) throw std::runtime_error("no transfer");
        const FirstByteSession::Answer answer = session->get(url, headers, stop);
        const bool delivered = answer.status >= 200 && answer.status < 300;
        // The bytes are the size the catalogue lists for the asset, not a count of what was
        // received.
        span.end(delivered, delivered ? std::optional(asset.bytes) : std::nullopt);
    } catch (const std::exception&) {
        span.end(false, std::nullopt);
    }
}

}  // namespace

std::vector<MediaAsset> deliveryTargets(const MediaManifest& manifest, const std::vector<Wallpaper>& sample) {
    std::vector<MediaAsset> targets;
    for (const Wallpaper& wallpaper : sample) {
        if (const auto entry = manifest.assets.find(wallpaper.id()); entry != manifest.assets.end()) {
            targets.push_back(entry->second.poster);
        }
    }
    // Example: a sample of 10 wallpapers, all listed and 3 of the first 6 with previews, gives 10
    // posters then 3 previews, 13 targets.
    for (std::size_t index = 0; index < std::min(sample.size(), previewTargets); ++index) {
        if (const auto entry = manifest.assets.find(sample[index].id());
            entry != manifest.assets.end() && entry->second.preview) {
            targets.push_back(*entry->second.preview);
        }
    }
    return targets;
}

QCoro::Task<Results> measureDelivery(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop) {
    if (!model.deliveryManifest()) co_return Results{};
    PerformanceRecorder::shared().reset();
    const MediaManifest manifest = *model.deliveryManifest();
    std::vector<MediaAsset> targets = deliveryTargets(manifest, sample);
    const std::optional<std::filesystem::path> authorities = model.environment().certificateAuthorities;
    const std::vector<std::pair<std::string, std::string>> headers{
        {"User-Agent", AppIdentity::userAgent() + " benchmark"}};
    // One request at a time on one worker, which owns the session and its connections.
    try {
        // Everything is captured by value because the loop runs on a worker thread; the worker's
        // token carries the run's stop.
        co_await tasks::runBlocking(stop, [manifest, targets = std::move(targets), authorities,
                                           headers](std::stop_token token) {
            std::optional<FirstByteSession> session;
            try {
                // A session that cannot be built leaves `session` empty, and each target is then
                // timed against a null session.
                session.emplace(authorities);
            } catch (const std::exception&) {
                // every target is then a failed sample
            }
            for (const MediaAsset& asset : targets) {
                if (token.stop_requested()) break;
                timeFirstByte(session ? &*session : nullptr, manifest, asset, headers, token);
            }
        });
    } catch (const platform::Cancelled&) {
        // Samples taken before the stop are not returned, though they stay in the recorder until
        // its next reset.
        co_return Results{};  // a measurement cut short
    }
    co_return recorded({PerformanceSpan::deliveryFirstByte});
}

}  // namespace vividra::Benchmark
