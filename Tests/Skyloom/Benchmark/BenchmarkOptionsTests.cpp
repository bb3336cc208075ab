/*
 * Tests command-line parsing of benchmark options, the cold-cache switch and the sampling of a
 * catalogue. `Options::parse` is run over a table of argument lists that tests the rules for count
 * and originals. Count defaults to 24 and is at least 1. Originals default to 3 and are at least
 * 0. Only a plain integer in the next argument is taken. The output path is made absolute. The
 * sample tests show that `deterministicSample` orders the catalogue by key and picks evenly spaced
 * positions, and that equal keys keep their catalogue order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkOptions.hpp"

namespace {

using namespace vividra;
using Benchmark::Options;

TEST(BenchmarkOptions, CountAndOriginalsTakeTheArgumentAfterTheirFirstName) {
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t count;
        std::int64_t originals;
        bool desktop;
    };
    // Counts below one become 1 and negative originals become 0. A leading plus sign is accepted.
    // Exponents, trailing letters, empty text, leading spaces, doubled signs, a missing value, the
    // `=` form and an overflowing number all leave the default. The first of two repeated options
    // wins. An option is found even ahead of the program name.
    const Case cases[]{
        {{"Vividra"}, 24, 3, false},
        {{"Vividra", "--benchmark-count", "0"}, 1, 3, false},
        {{"Vividra", "--benchmark-count", "-5"}, 1, 3, false},
        {{"Vividra", "--benchmark-count", "+12"}, 12, 3, false},
        {{"Vividra", "--benchmark-count", "1e3"}, 24, 3, false},
        {{"Vividra", "--benchmark-count", "12abc"}, 24, 3, false},
        {{"Vividra", "--benchmark-count", ""}, 24, 3, false},
        {{"Vividra", "--benchmark-count", " 7"}, 24, 3, false},
        {{"Vividra", "--benchmark-count", "+-7"}, 24, 3, false},
        {{"Vividra", "--benchmark-count"}, 24, 3, false},
        {{"Vividra", "--benchmark-count=5"}, 24, 3, false},
        {{"Vividra", "--benchmark-count", "--benchmark-desktop"}, 24, 3, true},
        {{"Vividra", "--benchmark-count", "3", "--benchmark-count", "7"}, 3, 3, false},
        {{"Vividra", "--benchmark-count", "9223372036854775807"}, INT64_MAX, 3, false},
        {{"Vividra", "--benchmark-count", "9223372036854775808"}, 24, 3, false},
        {{"Vividra", "--benchmark-originals", "-9223372036854775808"}, 24, 0, false},
        {{"Vividra", "--benchmark-originals", "-1"}, 24, 0, false},
        {{"Vividra", "--benchmark-originals", "0", "--benchmark-count", "1"}, 1, 0, false},
        {{"--benchmark-count", "4", "Vividra"}, 4, 3, false},
        {{"Vividra", "--benchmark-desktop", "--benchmark-originals", "5"}, 24, 5, true},
    };
    for (const Case& example : cases) {
        std::string line;
        // Brackets around each argument make empty and space-padded arguments visible in the
        // failure message.
        for (const auto& argument : example.arguments) line += "[" + argument + "]";
        const Options options = Options::parse(example.arguments);
        EXPECT_EQ(options.count, example.count) << line;
        EXPECT_EQ(options.originals, example.originals) << line;
        EXPECT_EQ(options.includeDesktop, example.desktop) << line;
        // Pass counts are fixed at 10 and no output path is set by any of these arguments.
        EXPECT_EQ(options.searchPasses, 10) << line;
        EXPECT_EQ(options.scanPasses, 10) << line;
        EXPECT_FALSE(options.output) << line;
    }
}

// Relative text is joined to the current folder and absolute text is kept. Empty text gives the
// current folder itself; with no value at all there is no output path.
TEST(BenchmarkOptions, OutputIsAnyTextMadeAbsoluteAgainstTheCurrentFolder) {
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(Options::parse({"Vividra", "--benchmark-output", "out/nested/b.json"}).output,
              here / "out/nested/b.json");
    EXPECT_EQ(Options::parse({"Vividra", "--benchmark-output", "/tmp/b.json"}).output, "/tmp/b.json");
    // The value is taken whatever it is, another option too.
    EXPECT_EQ(Options::parse({"Vividra", "--benchmark-output", "--benchmark-desktop"}).output,
              here / "--benchmark-desktop");
    EXPECT_EQ(Options::parse({"Vividra", "--benchmark-output", ""}).output, here);
    EXPECT_FALSE(Options::parse({"Vividra", "--benchmark-output"}).output);
}

// Only the exact argument counts; a value after `=` turns it off.
TEST(BenchmarkOptions, ColdOnlyForTheWholeArgument) {
    EXPECT_TRUE(Benchmark::isCold({"Vividra", "--benchmark-cold"}));
    EXPECT_FALSE(Benchmark::isCold({"Vividra", "--benchmark"}));
    EXPECT_FALSE(Benchmark::isCold({"Vividra", "--benchmark-cold=1"}));
}

// Wallpapers with only a key and a title, enough for sampling.
std::vector<Wallpaper> catalogOf(std::vector<std::int64_t> keys) {
    std::vector<Wallpaper> catalog;
    for (const std::int64_t key : keys) {
        Wallpaper wallpaper;
        wallpaper.key = key;
        wallpaper.title = "W" + std::to_string(key);
        catalog.push_back(wallpaper);
    }
    return catalog;
}

std::vector<std::int64_t> keysOf(const std::vector<Wallpaper>& wallpapers) {
    std::vector<std::int64_t> keys;
    for (const Wallpaper& wallpaper : wallpapers) keys.push_back(wallpaper.key);
    return keys;
}

TEST(BenchmarkOptionsSample, SpreadsTheCountEvenlyOverTheKeyOrder) {
    // Keys 10..100 in shuffled order: positions in the key order are key / 10 - 1.
    const std::vector<Wallpaper> catalog = catalogOf({70, 10, 100, 40, 20, 90, 30, 60, 50, 80});
    struct Case {
        std::int64_t count;
        std::vector<std::int64_t> keys;
    };
    // A count at or above the ten entries gives all ten in key order, and a count of zero gives
    // none.
    const Case cases[]{
        {3, {10, 40, 70}},  // positions 0, 3, 6
        {1, {10}},
        {4, {10, 30, 60, 80}},  // step 2.5: 0, 2, 5, 7
        {9, {10, 20, 30, 40, 50, 60, 70, 80, 90}},  // step 1.11…: the last position is never reached
        {10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {24, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {0, {}},
    };
    for (const Case& example : cases) {
        EXPECT_EQ(keysOf(Benchmark::deterministicSample(catalog, example.count)), example.keys) << example.count;
    }
    // An empty catalogue gives an empty sample whatever the count.
    EXPECT_TRUE(Benchmark::deterministicSample({}, 5).empty());
}

// Two wallpapers share key 2: sorting by key puts key 1 first and keeps "first" before "second",
// so the sort must be stable.
TEST(BenchmarkOptionsSample, EqualKeysKeepTheCatalogueOrder) {
    std::vector<Wallpaper> catalog = catalogOf({2, 1, 2});
    catalog[0].title = "first";
    catalog[2].title = "second";
    const std::vector<Wallpaper> sample = Benchmark::deterministicSample(catalog, 3);
    ASSERT_EQ(sample.size(), 3u);
    EXPECT_EQ(sample[1].title, "first");
    EXPECT_EQ(sample[2].title, "second");
}

}  // namespace
