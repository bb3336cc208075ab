#pragma once
// The benchmark's originals measurement: the first videos of the sample resolved through
// the model's media store (downloaded and verified when not on disk yet), each then made
// into a desktop still in a scratch folder of the run.

#include <qcoro/qcorotask.h>

#include <stop_token>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkOptions.hpp"
#include "Skyloom/Benchmark/BenchmarkReport.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// The first `originals` videos of the sample, in sample order.
std::vector<Wallpaper> chosenOriginals(const std::vector<Wallpaper>& sample, std::int64_t originals);

// With `originals` 0: prints the skip line and an empty line and returns nothing.
// Otherwise empties the process-wide recorder, makes a scratch folder and a still store
// on its "Stills", and per chosen video awaits the media store's resolve (download
// allowed) and, when it resolved, a still of it. Returns "original.resolve" and
// "still.generate", whichever have samples. Prints nothing else. A stop ends the download
// or still in progress and the loop.
QCoro::Task<Results> measureOriginals(AppModel& model, std::vector<Wallpaper> sample, Options options,
                                      std::stop_token stop = {});

}  // namespace vividra::Benchmark
