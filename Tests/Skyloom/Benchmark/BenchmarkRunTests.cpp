/*
 * Drives whole benchmark runs on a fixture model and checks what they print and write: the
 * environment header, the step lines, the results table and the JSON report. It also tests the
 * pieces a run is built from: the search query rotation, the search and scan measurements, the
 * download clean-up and the scratch folders. A run goes through runInto, which stores the
 * coroutine's result in an Outcome. runBenchmark captures stdout and pumps the event loop, moving
 * the fixture's scheduler on by 500 ms whenever the run waits on it. Tests that measure spans
 * reset the shared PerformanceRecorder first, because the report reads its counts from that one
 * recorder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Benchmark/Benchmark.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/TextLines.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

namespace {

using namespace vividra;
using namespace std::chrono_literals;
using test::ModelFixture;
namespace fs = std::filesystem;

// Keys run from 1 to count and titles are "Wallpaper <key>"; a count of 0 or less gives an empty
// catalogue.
std::vector<Json> numberedCatalog(int count) {
    std::vector<Json> records;
    for (int key = 1; key <= count; ++key) {
        records.push_back(test::wallpaperRecord(key, "Wallpaper " + std::to_string(key)));
    }
    return records;
}

// passed keeps its false default if the run never completes, so an unfinished run can never read
// as a pass.
struct Outcome {
    bool done = false;
    bool passed = false;
};

// Stores the result in outcome instead of returning it, so the caller can poll done from a plain
// loop; outcome must outlive the task.
QCoro::Task<void> runInto(AppModel& model, Outcome& outcome) {
    outcome.passed = co_await Benchmark::run(model);
    outcome.done = true;
}

// Runs the benchmark on `model`, moving the fixture's scheduler on whenever the run waits
// on it; returns the run's result and what it printed.
std::pair<bool, std::string> runBenchmark(ModelFixture& fixture, AppModel& model) {
    Outcome outcome;
    // The capture starts before the task is created, so anything the run prints before it first
    // suspends is caught as well.
    testing::internal::CaptureStdout();
    // The task is kept in a local so the coroutine stays alive while the loop below drives it.
    auto task = runInto(model, outcome);
    while (!outcome.done) {
        // runUntil spins the event loop until the run ends or has put something on the scheduler;
        // if it gives up, the loop stops and the EXPECT below reports the unfinished run instead
        // of hanging.
        if (!test::runUntil([&] { return outcome.done || fixture.scheduler.pending() > 0; })) break;
        // Time for the run's waits moves only through this scheduler, so each 500 ms step fires
        // whatever is due before the loop waits again.
        if (!outcome.done) fixture.scheduler.advance(500ms);
    }
    // The capture is ended even when the run did not finish, so stdout is back to normal for later
    // tests.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(outcome.done);
    return {outcome.passed, printed};
}

using test::linesOf;

// Rebuilds the header layout: two spaces, the label padded to 22 characters, one space, then the
// value. For "os" that means 20 padding spaces, and every value starts after 25 characters.
std::string environmentLine(const std::string& label, const std::string& value) {
    return "  " + label + std::string(22 - label.size(), ' ') + " " + value;
}

// The header is printed in full (title, a rule of 78 '=' and ten environment lines) before the run
// fails on the empty catalogue.
TEST(BenchmarkRun, AnEmptyCatalogueMeasuresNothingAndFails) {
    ModelFixture fixture;
    fixture.setCatalog({});
    const test::TempDir output;
    // --benchmark-cold gives the "cold" cache line, and an originals count of -1 is shown as "0
    // originals" in the sample line below.
    fixture.arguments = {"Vividra", "--benchmark-cold", "--benchmark-count", "5", "--benchmark-originals", "-1",
                         "--benchmark-output", (output / "b.json").string()};
    const auto model = fixture.makeModel();
    const auto [passed, printed] = runBenchmark(fixture, *model);
    EXPECT_FALSE(passed);
    const std::vector<std::string> expected{
        "Vividra benchmark",
        std::string(78, '='),
        environmentLine("machine", Benchmark::machineModel()),
        environmentLine("os", Benchmark::operatingSystem()),
        environmentLine("architecture", "x86_64"),
        environmentLine("cache", "cold (scratch data directory)"),
        environmentLine("data directory", fixture.data.path().string()),
        environmentLine("offline library", "not attached"),
        environmentLine("delivery origin", "none"),
        environmentLine("catalog", "0 wallpapers"),
        environmentLine("displays", std::to_string(fixture.desktop.screens.screens().size())),
        environmentLine("sample", "5 wallpapers, 0 originals"),
        "",
        "FAILED: the catalog is empty, so there is nothing to measure.",
    };
    EXPECT_EQ(linesOf(printed), expected);
    // Even though --benchmark-output names a file, a failed run writes no report.
    EXPECT_FALSE(fs::exists(output / "b.json"));
}

TEST(BenchmarkRun, RunsTheStepsInOrderAndReportsTheirSpans) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog(10));
    const test::TempDir output;
    // The report goes into a "nested" folder that does not exist yet, so writing it must create
    // its parent directories.
    fixture.arguments = {"Vividra", "--benchmark", "--benchmark-count", "3", "--benchmark-output",
                         (output / "nested/b.json").string()};
    // The originals measurement makes its scratch folder there.
    const test::TempDir temporary;
    const test::ScopedEnvironment variable("TMPDIR");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // The report's spans come from the shared recorder, so counts left over from earlier tests
    // would otherwise change the numbers checked below.
    PerformanceRecorder::shared().reset();
    const auto model = fixture.makeModel();
    // The model starts on a search text and a title sort that differ from the defaults, so the
    // last checks can show that the search measurement puts both back to the defaults.
    model->setSearchText("before");
    CatalogQuery before;
    before.text = "before";
    before.sort = WallpaperSort::title;
    model->setQuery(before);

    const auto [passed, printed] = runBenchmark(fixture, *model);
    EXPECT_TRUE(passed);
    const std::vector<std::string> lines = linesOf(printed);
    ASSERT_GT(lines.size(), 13u);
    // The header sits at fixed indices: 0 is the title, 1 the rule and 2 to 11 the environment
    // lines, so 5 is cache, 9 catalog and 11 sample.
    EXPECT_EQ(lines[5], environmentLine("cache", "warm (live data directory)"));
    EXPECT_EQ(lines[9], environmentLine("catalog", "10 wallpapers"));
    // Without --benchmark-originals, the number of originals here equals the sample count of 3.
    EXPECT_EQ(lines[11], environmentLine("sample", "3 wallpapers, 3 originals"));
    // Without --benchmark-desktop the desktop step prints a skip line instead of touching the
    // wallpaper, and the block closes with the '=' rule.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.begin() + 18),
              (std::vector<std::string>{
                  "",
                  "Sampling 3 of 10 wallpapers (seeded, so runs are comparable).",
                  "",
                  "desktop.apply            skipped (pass --benchmark-desktop to change the real wallpaper)",
                  "",
                  std::string(78, '='),
              }));
    // The last printed line names the report file, here inside the folder the run created.
    EXPECT_EQ(lines.back(), "Wrote " + (output / "nested/b.json").string());

    // The report: the launch's spans first, then the measurements in run order.
    const Json report = json::parse(platform::files::read(output / "nested/b.json"));
    EXPECT_EQ(report["cache"], "warm");
    // The fixture's wallpapers are stills without posters: each poster is a failed decode, and
    // there is nothing to preview or resolve.
    std::vector<std::pair<std::string, std::int64_t>> spans;
    for (const Json& span : report["spans"]) {
        spans.emplace_back(span["span"], span["count"]);
        // Only poster.decode has failures, 3 of them, which matches the 3 sampled wallpapers whose
        // posters cannot be decoded.
        EXPECT_EQ(span["failures"], span["span"] == "poster.decode" ? 3 : 0) << span["span"];
    }
    ASSERT_GE(spans.size(), 4u);
    // The last four spans are the measurements in run order, each with the count the report gives
    // it.
    EXPECT_EQ(std::vector(spans.end() - 4, spans.end()),
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {"search.query", 81}, {"catalog.filter", 11}, {"library.scan", 10}, {"poster.decode", 3}}));
    // Every span before those four comes from the model's launch, and only catalog.load and
    // catalog.derive may appear there.
    for (auto span = spans.begin(); span != spans.end() - 4; ++span) {
        EXPECT_THAT(span->first, testing::AnyOf("catalog.load", "catalog.derive")) << "launch span";
    }
    // The table shows one row per reported span, sorted by name.
    const auto heading = std::find(lines.begin(), lines.end(), std::string(78, '-'));
    ASSERT_NE(heading, lines.end());
    std::vector<std::string> rows;
    for (auto line = heading + 1; line != lines.end() && *line != std::string(78, '-'); ++line) {
        // An indented line is a failure note under the row above it; here the only one is
        // poster.decode's 3 of 3.
        if (line->starts_with("  ")) {
            EXPECT_EQ(*line, "  3 of 3 did not succeed");
            continue;
        }
        rows.push_back(line->substr(0, line->find(' ')));
    }
    std::vector<std::string> names;
    for (const auto& [name, count] : spans) names.push_back(name);
    // The table lists its rows by name, not in report order, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(rows, names);

    // The search leaves the model on the empty text and the default filter.
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->query(), CatalogQuery{});
}

TEST(BenchmarkRun, WithoutAScreenTheDesktopMeasurementIsSkippedAndSaysWhy) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog(3));
    fixture.arguments = {"Vividra", "--benchmark", "--benchmark-count", "3", "--benchmark-originals", "0",
                         "--benchmark-desktop"};
    const test::TempDir temporary;
    const test::ScopedEnvironment variable("TMPDIR");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // An empty screen list leaves the desktop step with no display, even though
    // --benchmark-desktop asks for it.
    fixture.desktop.screens.set({});
    PerformanceRecorder::shared().reset();
    const auto model = fixture.makeModel();

    const auto [passed, printed] = runBenchmark(fixture, *model);
    EXPECT_TRUE(passed);
    const std::vector<std::string> lines = linesOf(printed);
    // Index 10 is the displays line, which shows the empty screen list as 0.
    EXPECT_EQ(lines.at(10), environmentLine("displays", "0"));
    const auto skipped =
        std::find(lines.begin(), lines.end(), "desktop.apply            skipped (no display to put the wallpaper on)");
    ASSERT_NE(skipped, lines.end()) << printed;
    EXPECT_EQ(*(skipped + 1), "");
    // No stillGenerate statistics means the skipped step did no work at all.
    EXPECT_FALSE(PerformanceRecorder::shared().statistics(PerformanceSpan::stillGenerate).has_value());
}

TEST(BenchmarkRun, SearchPassesCycleTheQueriesAndTheSorts) {
    // Indices 0 and 8 give the same text and sort, while 9 and 7 differ from them in both.
    EXPECT_EQ(Benchmark::filterQuery(0).text, "mountain");
    EXPECT_EQ(Benchmark::filterQuery(0).sort, WallpaperSort::latest);
    EXPECT_EQ(Benchmark::filterQuery(8).text, "mountain");
    EXPECT_EQ(Benchmark::filterQuery(8).sort, WallpaperSort::latest);
    EXPECT_EQ(Benchmark::filterQuery(9).text, "neon city");
    EXPECT_EQ(Benchmark::filterQuery(9).sort, WallpaperSort::popular);
    EXPECT_EQ(Benchmark::filterQuery(7).text, "forest at night");
    EXPECT_EQ(Benchmark::filterQuery(7).sort, WallpaperSort::title);
    CatalogQuery plain = Benchmark::filterQuery(2);
    EXPECT_EQ(plain.sort, WallpaperSort::liked);
    plain.text.clear();
    plain.sort = WallpaperSort::latest;
    // Once its text and sort are reset, query 2 equals the default query, so filterQuery sets
    // nothing else.
    EXPECT_EQ(plain, CatalogQuery{});

    // No passes: the reset still counts one of each; no scans: no scan statistics.
    ModelFixture fixture;
    fixture.arguments = {"Vividra", "--benchmark"};
    const auto model = fixture.makeModel();
    model->setSearchText("cat");
    Benchmark::Options options;
    // With zero passes, the search still reports one searchQuery and one catalogFilter, which come
    // from putting the model back on the empty search. With zero scan passes there is no scan
    // result at all.
    options.searchPasses = 0;
    options.scanPasses = 0;
    // test::await drives the coroutine to completion on the event loop before returning its value.
    const Benchmark::Results search = test::await(Benchmark::measureSearch(*model, options));
    ASSERT_EQ(search.size(), 2u);
    EXPECT_EQ(search[0].span, PerformanceSpan::searchQuery);
    EXPECT_EQ(search[0].count, 1);
    EXPECT_EQ(search[1].span, PerformanceSpan::catalogFilter);
    EXPECT_EQ(search[1].count, 1);
    EXPECT_TRUE(test::await(Benchmark::measureLibraryScan(*model, options)).empty());
}

TEST(BenchmarkRun, CleanUpRemovesOnlyWhatTheRunDownloadedAndCountsWhatWentAway) {
    ModelFixture fixture;
    fixture.setCatalog(numberedCatalog(5));
    fixture.arguments = {"Vividra", "--benchmark"};
    const auto model = fixture.makeModel();
    // 1 was there before the run; 4 is open on the detail page; 3 cannot be removed (a
    // folder in its place); 99 is no wallpaper the model knows; 2 and 5 went away.
    for (const char* name : {"1.mp4", "2.mp4", "4.mp4", "5.mp4", "99.mp4"}) {
        fixture.data.write(std::string("Downloads/") + name, "video");
    }
    // A folder named 3.mp4 makes removing 3 fail, so 3 stays in the downloaded set and its size is
    // not counted.
    fs::create_directories(fixture.data / "Downloads/3.mp4");
    fixture.data.write("Downloads/3.mp4/inside", "x");
    std::map<std::string, WallpaperAssets> assets;
    // Only the removed files add to the printed size: 2 at 1,500,000 bytes plus 5 at 1,000 bytes
    // is 1,501,000, printed as 1.5 MB. The 2,000 bytes of 3 are not counted.
    for (const auto& [id, bytes] : {std::pair{"2", 1'500'000}, std::pair{"3", 2'000}, std::pair{"5", 1'000}}) {
        MediaAsset original = test::assetFor(std::string("original of ") + id);
        original.bytes = bytes;
        assets.emplace(id, WallpaperAssets{original, test::assetFor("poster", "jpg"), std::nullopt});
    }
    model->setDeliveryManifest(MediaManifest(2, "test", *Url::parse("https://media.vividra.example/"), assets));
    // Opening 4 on the detail page keeps its file, even though it was not there before the run.
    model->open(*model->wallpaper("4"));

    testing::internal::CaptureStdout();
    // The second argument lists the ids present before the run, and those are never removed.
    test::await(Benchmark::discardBenchmarkDownloads(*model, {"1"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "cleanup                  removed 2 original(s) this run downloaded (1.5 MB)\n\n");
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/1.mp4"));
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/2.mp4"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/3.mp4/inside"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/4.mp4"));
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/5.mp4"));
    EXPECT_TRUE(fs::exists(fixture.data / "Downloads/99.mp4"));
    // Only the ids whose files are actually gone leave the model's downloaded set.
    EXPECT_EQ(model->downloaded(), (IDSet{"1", "3", "4", "99"}));

    // Nothing left to remove: nothing printed.
    testing::internal::CaptureStdout();
    // 1, 3 and 99 were there before, 4 is still open, and 3 still cannot be removed, so nothing
    // qualifies and the clean-up prints nothing.
    test::await(Benchmark::discardBenchmarkDownloads(*model, {"1", "3", "99"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(BenchmarkRun, ScratchFoldersAreNewFoldersInTheTemporaryFolder) {
    const test::TempDir temporary;
    const test::ScopedEnvironment variable("TMPDIR");
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    // Each call must create a new folder: two calls give two different paths, both directly under
    // TMPDIR.
    const fs::path first = Benchmark::scratchDirectory();
    const fs::path second = Benchmark::scratchDirectory();
    EXPECT_NE(first, second);
    for (const fs::path& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), temporary.path());
        // Each name is the fixed prefix followed by an uppercase hexadecimal identifier in
        // 8-4-4-4-12 groups.
        EXPECT_THAT(folder.filename().string(),
                    testing::MatchesRegex("Vividra-Benchmark-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

}  // namespace
