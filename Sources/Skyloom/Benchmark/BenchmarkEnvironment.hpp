#pragma once
// The benchmark's description of where it runs: the machine, the system, the data folder
// and catalogue it measures and the options it runs with, printed before any measurement.

#include <string>
#include <utility>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkOptions.hpp"

namespace vividra {
class AppModel;
}

namespace vividra::Benchmark {

// (label, value) pairs in print order.
using EnvironmentLines = std::vector<std::pair<std::string, std::string>>;

// The ten lines: machine, os, architecture, cache, data directory, offline library,
// delivery origin, catalog, displays, sample. Read from the model as it is now.
EnvironmentLines environment(const AppModel& model, bool cold, const Options& options);
// Each line as two spaces, the label padded to 22 characters, a space and the value.
std::string environmentText(const EnvironmentLines& lines);

// The machine's model name ("unknown" when the firmware names none).
std::string machineModel();
// The system's name and kernel release, as the "os" line and the report give it.
std::string operatingSystem();

}  // namespace vividra::Benchmark
