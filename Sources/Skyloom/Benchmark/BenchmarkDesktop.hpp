#pragma once
// The benchmark's desktop measurement: the first video of the sample applied to every
// display by the application's own desktop engine, kept there one second, then stopped,
// and the desktop pictures of before put back.

#include <qcoro/qcorotask.h>

#include <stop_token>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkReport.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// Empties the process-wide recorder and resolves the first video of the sample (nothing
// else happens when there is none or it cannot be resolved). Saves each display's picture
// and its options, applies the video through the model's engine (printing "  desktop.apply
// failed: <why>" when it throws), waits 1 s on the model's scheduler, stops the engine and
// sets the saved pictures back. Prints "  desktop restored to what it was before the run"
// when every display got its picture back, else "  desktop picture not restored on " and
// the keys of the others; then the median still time when the engine made one. Returns
// "desktop.apply" and "desktop.commit", whichever have samples. A stop ends the resolve,
// the apply and the wait early; the engine still stops and the pictures are still set back.
QCoro::Task<Results> measureDesktop(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop = {});

}  // namespace vividra::Benchmark
