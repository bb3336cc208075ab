#pragma once
// What a benchmark run leaves on disk: the scratch folder of its stills, and the originals
// it downloaded, which it removes again at its end.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <set>
#include <string>

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// A new folder "Vividra-Benchmark-<UUID>" in the temporary folder (TMPDIR), made with
// its parents; a failure to make it is ignored and the path returned all the same.
std::filesystem::path scratchDirectory();

// Removes the originals the run downloaded: after a scan, every downloaded id that is
// neither in `keeping` (what was there before) nor protected, in ascending order, through
// the media store; then scans again and prints "cleanup ... removed N original(s) this
// run downloaded (<size>)" and an empty line, counting and summing only the originals
// really removed (an id the model does not know and a removal that failed are not).
// Prints nothing when there is nothing to remove.
QCoro::Task<void> discardBenchmarkDownloads(AppModel& model, std::set<std::string> keeping);

}  // namespace vividra::Benchmark
