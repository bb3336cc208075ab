#pragma once
// The benchmark's delivery measurement: the time from sending a request to the delivery
// service to the first byte of its answer, for the posters of the sample and the previews
// of its first six wallpapers, one request after the other.

#include <qcoro/qcorotask.h>

#include <stop_token>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkReport.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// How many of the first sample wallpapers have their preview requested too.
inline constexpr std::size_t previewTargets = 6;

// The files requested, in order: the poster of every sample wallpaper the catalogue
// lists, then the preview of each of the first six sample wallpapers that the catalogue
// lists with one. Nothing is de-duplicated.
std::vector<MediaAsset> deliveryTargets(const MediaManifest& manifest, const std::vector<Wallpaper>& sample);

// Without a catalogue document: nothing at all. Otherwise empties the process-wide
// recorder and times each target as "delivery.first_byte" (detail: its file name) through
// one first-byte session with the model's authorities and the User-Agent "<agent>
// benchmark": succeeded with the catalogue's size when the final status is 2xx, failed
// without bytes otherwise or when the request fails. Returns "delivery.first_byte" when
// it has samples, nothing when `stop` came first. Prints nothing.
QCoro::Task<Results> measureDelivery(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop = {});

}  // namespace vividra::Benchmark
