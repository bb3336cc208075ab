#pragma once
// The benchmark mode ("--benchmark" on the live data folder, "--benchmark-cold" on a
// scratch one): times the application's own pipeline on this machine, prints its
// environment, its steps and a table of the figures, and writes a JSON report on request.

#include <qcoro/qcorotask.h>

#include <stop_token>

#include "Skyloom/Benchmark/BenchmarkBrowsing.hpp"
#include "Skyloom/Benchmark/BenchmarkDelivery.hpp"
#include "Skyloom/Benchmark/BenchmarkDesktop.hpp"
#include "Skyloom/Benchmark/BenchmarkDownloads.hpp"
#include "Skyloom/Benchmark/BenchmarkEnvironment.hpp"
#include "Skyloom/Benchmark/BenchmarkOriginals.hpp"
#include "Skyloom/Benchmark/BenchmarkOptions.hpp"
#include "Skyloom/Benchmark/BenchmarkReport.hpp"
#include "Skyloom/Benchmark/BenchmarkSearch.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// One run on the model the application has just made, on the main thread from its first
// step to its last; options and the cold flag come from `AppModel::arguments()`. False
// when the catalogue was empty at the start (nothing is measured then) or when `stop` came
// before the end: the measurement in progress ends early, the later ones are skipped, the
// desktop pictures and the originals the run downloaded are still dealt with, and neither
// the table nor the JSON report is made (one line on standard error says so). Never throws.
QCoro::Task<bool> run(AppModel& model, std::stop_token stop = {});

}  // namespace vividra::Benchmark
