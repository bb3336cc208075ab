#pragma once
// The benchmark's figures: statistics of raw durations, the duration text, the result
// table printed on standard output and the JSON report written on request.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::Benchmark {

// A run's results: one entry per span each step measured, in the order the steps ran.
using Results = std::vector<PerformanceStatistics>;

// The process-wide recorder's statistics of `spans` that have samples, in that order.
Results recorded(std::initializer_list<PerformanceSpan> spans);

// Statistics of durations a caller timed itself, recorded on a recorder of its own (never
// the process-wide one) as succeeded samples without bytes; none for an empty list. Only
// the last `PerformanceRecorder::capacity` durations count.
std::optional<PerformanceStatistics> statistics(PerformanceSpan span, const std::vector<double>& seconds);

// "1.00s" (two decimals) from one second on, else "16.3ms" (one decimal); the test
// comes before rounding, so 0.99996 is "1000.0ms".
std::string milliseconds(double seconds);

// The result table as printed by `report`, line by line with line feeds: rows sorted by
// span name (stable), the over-budget line in run order and the budget note.
std::string reportText(const Results& results);
// Prints `reportText` on standard output.
void report(const Results& results);

// The JSON report's document: "schema" 1, "recordedUTC", "cache" ("cold" or "warm"),
// "os", "machine" and "spans" in run order, durations in full-precision milliseconds.
Json reportDocument(const Results& results, bool cold, const std::string& recordedUTC, const std::string& os,
                    const std::string& machine);
// The time now as "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds).
std::string recordedUTC();
// Writes the report (sorted keys, two-space indent) to `file` atomically, making its
// folders first, then prints "Wrote <file>". Only a regular file, a link (replaced, never
// followed) or a missing name is renamed over: a device, FIFO or socket fails with "not a
// regular file", a folder with "Is a directory". Any failure prints "Could not write <file>:
// <description>" instead and leaves nothing new at `file`.
void writeJSON(const Results& results, const std::filesystem::path& file, bool cold);

}  // namespace vividra::Benchmark
