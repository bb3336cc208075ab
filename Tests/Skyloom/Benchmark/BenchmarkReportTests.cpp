/*
 * Tests the benchmark report. `statistics` computes nearest-rank percentiles from raw durations
 * using a private recorder that keeps only the newest samples. `milliseconds` formats durations,
 * and `reportText` builds the aligned table with budget verdicts. `reportDocument` builds the JSON
 * document, and `writeJSON` writes it to disk. The writing tests check several things: missing
 * folders are created, and failures print the system's reason and change nothing. The report
 * replaces only a regular file, a link or a missing name. Other entries are refused, and no
 * temporary file is left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Benchmark/BenchmarkReport.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/TextLines.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

using namespace vividra;
using Benchmark::Results;
namespace fs = std::filesystem;

// Durations 1 ms, 2 ms, … n ms, shuffled so that the ranks come from sorting.
std::vector<double> durations(int n) {
    // Pushed from n down to 1, so the values arrive in descending order and the function under
    // test must sort them.
    std::vector<double> values;
    for (int i = n; i >= 1; --i) values.push_back(i / 1000.0);
    return values;
}

// Makes the minimum, median and mean half the p95, and the p99 and maximum equal to it; only p95,
// count and failures matter to the table tests.
PerformanceStatistics entry(PerformanceSpan span, double p95, std::int64_t count = 1, std::int64_t failures = 0) {
    return PerformanceStatistics{.span = span,
                                 .count = count,
                                 .failures = failures,
                                 .minSeconds = p95 / 2,
                                 .medianSeconds = p95 / 2,
                                 .p95Seconds = p95,
                                 .p99Seconds = p95,
                                 .maxSeconds = p95,
                                 .meanSeconds = p95 / 2,
                                 .totalBytes = 0};
}

using test::linesOf;

TEST(BenchmarkReport, StatisticsOfRawDurationsUseNearestRanks) {
    // Nearest rank for three values: the median is rank ceil(0.5 × 3) = 2, giving 0.2, and the p95
    // is rank ceil(0.95 × 3) = 3, giving 0.3.
    const auto three = Benchmark::statistics(PerformanceSpan::previewFirstFrame, {0.1, 0.3, 0.2});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->count, 3);
    EXPECT_EQ(three->minSeconds, 0.1);
    EXPECT_EQ(three->medianSeconds, 0.2);
    EXPECT_EQ(three->p95Seconds, 0.3);
    EXPECT_EQ(three->p99Seconds, 0.3);
    EXPECT_EQ(three->maxSeconds, 0.3);
    EXPECT_NEAR(three->meanSeconds, 0.2, 1e-12);
    EXPECT_EQ(three->failures, 0);
    EXPECT_EQ(three->totalBytes, 0);
    EXPECT_FALSE(Benchmark::statistics(PerformanceSpan::previewFirstFrame, {}));

    struct Case {
        int n;
        double median, p95, p99;
    };
    // For n = 24: median rank 12 → 0.012, p95 rank ceil(22.8) = 23 → 0.023, p99 rank ceil(23.76) =
    // 24 → 0.024. For n = 20, the p95 rank is 19 and the p99 rank is ceil(19.8) = 20.
    for (const Case& example : {Case{24, 0.012, 0.023, 0.024}, Case{20, 0.010, 0.019, 0.020},
                                Case{2, 0.001, 0.002, 0.002}, Case{1, 0.001, 0.001, 0.001}}) {
        const auto result = Benchmark::statistics(PerformanceSpan::searchQuery, durations(example.n));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->medianSeconds, example.median) << example.n;
        EXPECT_EQ(result->p95Seconds, example.p95) << example.n;
        EXPECT_EQ(result->p99Seconds, example.p99) << example.n;
    }
    // A private recorder: nothing reaches the process-wide one, and only its newest samples count.
    PerformanceRecorder::shared().reset();
    // Of 3000 durations pushed from 3.000 s down, only the newest 2048 are kept, the largest of
    // which is 2.048 s.
    const auto many = Benchmark::statistics(PerformanceSpan::searchQuery, durations(3000));
    EXPECT_EQ(many->count, 2048);
    EXPECT_EQ(many->maxSeconds, 2.048);
    // The shared recorder was reset just before, so any entry for this span would have come from
    // `statistics`.
    EXPECT_FALSE(PerformanceRecorder::shared().statistics(PerformanceSpan::searchQuery));
}

TEST(BenchmarkReport, DurationTextSwitchesToSecondsBeforeRounding) {
    // The choice of unit uses the unrounded value: 0.99996 s is under a second, so it stays in
    // milliseconds and prints as 1000.0ms. A second or more prints with two decimals, so 123.456
    // becomes 123.46s.
    const std::pair<double, const char*> cases[]{
        {0.0163, "16.3ms"}, {1.0, "1.00s"},       {2.5, "2.50s"}, {0.99996, "1000.0ms"},
        {0.0, "0.0ms"},     {0.00004, "0.0ms"},   {0.042, "42.0ms"}, {123.456, "123.46s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Benchmark::milliseconds(seconds), text) << seconds;
}

TEST(BenchmarkReport, TableRowsAreSortedAndAlignedAndNameOverBudgetSpansInRunOrder) {
    // Rows come out sorted by span name. A p95 equal to the budget passes. A row with failures is
    // followed by its failure line. The over-budget line follows the input order, so library.scan
    // comes before catalog.filter.
    const Results results{
        entry(PerformanceSpan::searchQuery, 0.016, 81),            // exactly the budget: PASS
        entry(PerformanceSpan::libraryScan, 0.0501, 10, 3),        // just above: OVER
        entry(PerformanceSpan::appLaunch, 0.2, 12345),             // a five-digit count widens its row
        entry(PerformanceSpan::catalogFilter, 0.0161, 11),         // OVER, measured after library.scan
    };
    const std::vector<std::string> lines = linesOf(Benchmark::reportText(results));
    const std::vector<std::string> expected{
        std::string(78, '='),
        "span                        n   p50      p95      p99      max     budget  verdict",
        std::string(78, '-'),
        "app.launch             12345   100.0ms  200.0ms  200.0ms  200.0ms   1.50s  PASS",
        "catalog.filter           11     8.1ms   16.1ms   16.1ms   16.1ms  16.0ms  OVER",
        "library.scan             10    25.1ms   50.1ms   50.1ms   50.1ms  50.0ms  OVER",
        "  3 of 10 did not succeed",
        "search.query             81     8.0ms   16.0ms   16.0ms   16.0ms  16.0ms  PASS",
        std::string(78, '-'),
        "Over budget: library.scan, catalog.filter",
        "Budgets come from Docs/PRODUCTION-AUDIT.md \u00a74 and are Phase 3 targets, not current expectations.",
    };
    EXPECT_EQ(lines, expected);
    // The five-digit count makes its row one character longer than the next, so the count column
    // is not widened for the other rows.
    EXPECT_EQ(lines[4].size() + 1, lines[3].size());
}

TEST(BenchmarkReport, TableOfNothingAndOfASpanMeasuredTwice) {
    // With no results the table is just its header and two rules, followed by the all-within line.
    EXPECT_EQ(linesOf(Benchmark::reportText({})),
              (std::vector<std::string>{
                  std::string(78, '='),
                  "span                        n   p50      p95      p99      max     budget  verdict",
                  std::string(78, '-'),
                  std::string(78, '-'),
                  "All measured spans are within their audit budgets.",
                  "Budgets come from Docs/PRODUCTION-AUDIT.md \u00a74 and are Phase 3 targets, not current expectations.",
              }));
    // Two entries of one span keep their run order in the table and are both named.
    const std::vector<std::string> lines = linesOf(Benchmark::reportText(
        {entry(PerformanceSpan::originalResolve, 2.0, 3), entry(PerformanceSpan::originalResolve, 1.0, 1)}));
    EXPECT_THAT(lines[3], testing::StartsWith("original.resolve          3"));
    EXPECT_THAT(lines[4], testing::StartsWith("original.resolve          1"));
    // The span measured twice appears once in the over-budget line.
    EXPECT_EQ(lines[6], "Over budget: original.resolve");
}

TEST(BenchmarkReport, DocumentHoldsEverySpanInRunOrderWithFullPrecision) {
    PerformanceStatistics first = entry(PerformanceSpan::searchQuery, 0.0123456789012345, 81);
    first.totalBytes = 42;
    const Results results{first, entry(PerformanceSpan::appLaunch, 2.0, 1, 1)};
    // The boolean argument picks "cold" here; false gives "warm", as checked further down.
    const Json document = Benchmark::reportDocument(results, true, "2026-12-16T00:00:00Z", "Linux 6", "Box");
    EXPECT_EQ(document.size(), 6u);
    EXPECT_EQ(document["schema"], 1);
    EXPECT_EQ(document["cache"], "cold");
    EXPECT_EQ(document["recordedUTC"], "2026-12-16T00:00:00Z");
    EXPECT_EQ(document["os"], "Linux 6");
    EXPECT_EQ(document["machine"], "Box");
    ASSERT_EQ(document["spans"].size(), 2u);
    const Json& span = document["spans"][0];
    EXPECT_EQ(span.size(), 12u);
    EXPECT_EQ(span["span"], "search.query");
    EXPECT_EQ(span["count"], 81);
    EXPECT_EQ(span["failures"], 0);
    // Milliseconds are the seconds times 1000 with nothing rounded, so the comparison can be
    // exact.
    EXPECT_EQ(span["p95_ms"].get<double>(), 0.0123456789012345 * 1000.0);
    EXPECT_EQ(span["min_ms"].get<double>(), 0.0123456789012345 / 2 * 1000.0);
    EXPECT_EQ(span["total_bytes"], 42);
    EXPECT_EQ(span["budget_ms"].get<double>(), 0.016 * 1000.0);
    // The search query p95 of about 12.3 ms is under its 16 ms budget; the app launch at 2 s is
    // over its 1.5 s.
    EXPECT_EQ(span["within_budget"], true);
    EXPECT_EQ(document["spans"][1]["span"], "app.launch");
    EXPECT_EQ(document["spans"][1]["within_budget"], false);
    EXPECT_EQ(Benchmark::reportDocument({}, false, "", "", "")["cache"], "warm");
    // The written text reads back to the same numbers, keys in sorted order.
    const std::string text = json::writePretty(document);
    EXPECT_EQ(json::parse(text), document);
    EXPECT_LT(text.find("\"cache\""), text.find("\"machine\""));
    EXPECT_LT(text.find("\"budget_ms\""), text.find("\"within_budget\""));
    // An ISO 8601 UTC time to the second, ending in Z.
    EXPECT_THAT(Benchmark::recordedUTC(), testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
}

// Missing parent folders are created, the path is printed, and only the report itself is left in
// the folder.
TEST(BenchmarkReport, WritesIntoNewFoldersAndSaysWhere) {
    const test::TempDir folder;
    const fs::path file = folder / "out/nested/b.json";
    testing::internal::CaptureStdout();
    Benchmark::writeJSON({entry(PerformanceSpan::libraryScan, 0.01, 10)}, file, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wrote " + file.string() + "\n");
    const Json written = json::parse(platform::files::read(folder / "out/nested/b.json"));
    EXPECT_EQ(written["cache"], "warm");
    EXPECT_EQ(written["spans"][0]["span"], "library.scan");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out/nested"), fs::directory_iterator()), 1);
}

TEST(BenchmarkReport, WriteFailuresSayWhyAndChangeNothing) {
    const test::TempDir folder;
    folder.write("blocker", "a file where a folder should be");
    fs::create_directories(folder / "existing");
    folder.write("existing/inside", "kept");
    struct Case {
        fs::path file;
        std::string reason;
    };
    // An existing folder as the target and a file standing in for a parent folder each fail, with
    // the system's error text as the reason.
    for (const Case& example : {Case{folder / "existing", "Is a directory"},
                                Case{folder / "blocker/b.json", "Not a directory"}}) {
        testing::internal::CaptureStdout();
        Benchmark::writeJSON({}, example.file, true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Could not write " + example.file.string() + ": " + example.reason + "\n");
    }
    EXPECT_EQ(platform::files::read(folder / "blocker"), "a file where a folder should be");
    EXPECT_EQ(platform::files::read(folder / "existing/inside"), "kept");
    // Nothing is left behind: no temporary file beside the folder.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder.path())) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocker", "existing"}));
}

// A socket bound at `path` (closed again: the entry stays).
bool makeSocket(const fs::path& path) {
    // Binds a UNIX socket at `path`; `sun_path` is filled from a zeroed address and copying stops
    // one byte short, so the name stays terminated. Returns whether the bind worked.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return bound;
}

// What of an entry a write in place or a rename over it would change.
std::string entryIdentity(const fs::path& path) {
    // `lstat` describes a link itself rather than its target. Mode, inode, device number and size
    // together change if the entry is replaced or written.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "missing";
    return std::to_string(status.st_mode) + " " + std::to_string(status.st_ino) + " " + std::to_string(status.st_rdev) +
           " " + std::to_string(status.st_size);
}

// The report is renamed over a regular file, a link (replaced itself, whatever it names) or a
// missing name only: a FIFO, a socket or a device there is refused and left as it was.
TEST(BenchmarkReport, TheOutputIsRenamedOnlyOverAFileALinkOrNothing) {
    const test::TempDir folder;
    test::PlantedEntries planted;
    // Recorded so the test can show that the link to /dev/null is replaced without writing to the
    // device behind it.
    const std::string device = entryIdentity("/dev/null");
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        bool replaced;
    };
    const Case cases[] = {
        {"linked", [&](const fs::path& path) { planted.plant(path, test::Planted::link); return true; }, true},
        {"dangling", [&](const fs::path& path) { planted.plant(path, test::Planted::danglingLink); return true; }, true},
        {"linked-device", [](const fs::path& path) { fs::create_symlink("/dev/null", path); return true; }, true},
        {"fifo", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, false},
        {"socket", makeSocket, false},
        // A device of its own with the numbers of /dev/null: only root may make one.
        {"device", [](const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
         false},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        const fs::path file = folder / example.name;
        // A case that cannot be made (the device node needs root) is reported and skipped rather
        // than failed.
        if (!example.make(file)) {
            std::printf("no %s can be made here; that case is left out\n", example.name);
            continue;
        }
        const std::string before = entryIdentity(file);
        testing::internal::CaptureStdout();
        Benchmark::writeJSON({entry(PerformanceSpan::libraryScan, 0.01, 10)}, file, false);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (example.replaced) {
            EXPECT_EQ(printed, "Wrote " + file.string() + "\n");
            // A link that was replaced must now be a plain file holding the report.
            ASSERT_TRUE(test::isPlainFile(file));
            EXPECT_EQ(json::parse(platform::files::read(file))["cache"], "warm");
        } else {
            EXPECT_EQ(printed, "Could not write " + file.string() + ": not a regular file\n");
            EXPECT_EQ(entryIdentity(file), before);
        }
    }
    // Files that planted links point to outside the folder must be unchanged.
    EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
    EXPECT_EQ(entryIdentity("/dev/null"), device);
    // No temporary file is left beside the names.
    for (const auto& item : fs::directory_iterator(folder.path())) EXPECT_NE(item.path().filename().string()[0], '.');
}

}  // namespace
