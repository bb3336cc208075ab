#pragma once
// The benchmark's command-line options and its sample of the catalogue: what a run
// measures and how often, read once at the start of the run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra::Benchmark {

struct Options {
    // The size of the sample: "--benchmark-count" N, at least 1.
    std::int64_t count = 24;
    // The originals the originals measurement resolves: "--benchmark-originals" N, at least 0.
    std::int64_t originals = 3;
    // Passes of the search and of the library-scan measurements (no option sets them).
    std::int64_t searchPasses = 10;
    std::int64_t scanPasses = 10;
    // "--benchmark-desktop": the desktop measurement changes the real wallpaper.
    bool includeDesktop = false;
    // "--benchmark-output" PATH: where the JSON report goes, made absolute against the
    // current folder (an empty text names that folder).
    std::optional<std::filesystem::path> output;

    // The options of a command line (the program's path takes part like any argument).
    // An option's value is the argument right after its first occurrence, whatever it is;
    // a value that is not a whole decimal number (optional "+" or "-", digits only, in
    // range) leaves the default.
    static Options parse(const std::vector<std::string>& arguments);

    bool operator==(const Options&) const = default;
};

// The integer an option value spells: an optional "+" or "-" and one or more decimal
// digits, nothing else, within the signed 64-bit range; none otherwise.
std::optional<std::int64_t> integerValue(const std::string& text);

// The run's "--benchmark-cold" flag: the "cache" texts of the environment and the report.
bool isCold(const std::vector<std::string>& arguments);

// `count` wallpapers spread evenly over the catalogue in ascending key order (the whole
// catalogue when it holds no more than `count`): the same catalogue and count always
// give the same sample.
std::vector<Wallpaper> deterministicSample(std::vector<Wallpaper> catalog, std::int64_t count);

}  // namespace vividra::Benchmark
