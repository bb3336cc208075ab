#pragma once
// The benchmark's media measurements: the delivery service's first byte, posters,
// previews, originals with their stills and, on request, the real desktop.

#include <qcoro/qcorotask.h>

#include <vector>

#include "Skyloom/Benchmark/BenchmarkOptions.hpp"
#include "Skyloom/Benchmark/BenchmarkReport.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

QCoro::Task<Results> measureDelivery(AppModel& model, std::vector<Wallpaper> sample);
QCoro::Task<Results> measurePosters(AppModel& model, std::vector<Wallpaper> sample);
QCoro::Task<Results> measurePreviews(AppModel& model, std::vector<Wallpaper> sample);
QCoro::Task<Results> measureOriginals(AppModel& model, std::vector<Wallpaper> sample, Options options);
QCoro::Task<Results> measureDesktop(AppModel& model, std::vector<Wallpaper> sample);

}  // namespace vividra::Benchmark
