#include "Skyloom/Benchmark/BenchmarkMedia.hpp"

namespace vividra::Benchmark {

// The media measurements are still to come: each is a step of the run that prints
// nothing and measures nothing.

QCoro::Task<Results> measureDelivery(AppModel&, std::vector<Wallpaper>) { co_return Results{}; }
QCoro::Task<Results> measurePosters(AppModel&, std::vector<Wallpaper>) { co_return Results{}; }
QCoro::Task<Results> measurePreviews(AppModel&, std::vector<Wallpaper>) { co_return Results{}; }
QCoro::Task<Results> measureOriginals(AppModel&, std::vector<Wallpaper>, Options) { co_return Results{}; }
QCoro::Task<Results> measureDesktop(AppModel&, std::vector<Wallpaper>) { co_return Results{}; }

}  // namespace vividra::Benchmark
