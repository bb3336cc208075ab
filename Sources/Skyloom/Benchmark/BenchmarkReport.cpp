/*
 * Turns Results into the printed table (reportText, report) and the JSON report (reportDocument,
 * writeJSON). Results come from a PerformanceRecorder: recorded reads the process-wide one, and
 * statistics fills a private one. writeJSON runs every step that can fail inside a single try, so
 * a failure becomes a printed line instead of an exception reaching the run.
 */
#include "Skyloom/Benchmark/BenchmarkReport.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Benchmark/BenchmarkEnvironment.hpp"

namespace vividra::Benchmark {

namespace fs = std::filesystem;

namespace {

const std::string rule(78, '=');
const std::string thinRule(78, '-');
constexpr std::string_view missing = "\u2014";  // an em dash

// `text` with spaces in front up to `width` characters (UTF-8 code points); never cut.
std::string rightAligned(const std::string& text, std::size_t width) {
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted. The three-byte em
    // dash therefore counts as one character: in a width of 7 it gets 6 spaces.
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return characters >= width ? text : std::string(width - characters, ' ') + text;
}

std::string leftAligned(const std::string& text, std::size_t width) {
    // This counts bytes, which equals characters only for ASCII text such as span names.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string verdict(const std::optional<bool>& within) {
    // No value means the span has no budget.
    if (!within) return std::string(missing);
    return *within ? "PASS" : "OVER";
}

// The description a person reads of why a write failed.
std::string describe(const std::exception& failure) {
    // A filesystem_error is a system_error, so it gives the code's message (for example "Is a
    // directory") without the path text that what() carries.
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) return system->code().message();
    return failure.what();
}

// Throws unless a rename may take the place of `file`: a regular file, a link (replaced
// itself, whatever it names) or a missing name. A folder fails with "is a directory"; a
// device, FIFO or socket is never renamed over nor written in place.
void requireReplaceable(const fs::path& file) {
    struct stat status {};
    // lstat does not follow links, so a link is judged as itself. A failed lstat is left for the
    // write to report.
    if (::lstat(file.c_str(), &status) != 0) return;  // missing, or the write says why
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return;
    if (S_ISDIR(status.st_mode)) {
        throw fs::filesystem_error("cannot replace file", file, std::make_error_code(std::errc::is_a_directory));
    }
    throw std::runtime_error("not a regular file");
}

}  // namespace

Results recorded(std::initializer_list<PerformanceSpan> spans) {
    Results results;
    for (const PerformanceSpan span : spans) {
        if (auto entry = PerformanceRecorder::shared().statistics(span)) results.push_back(*entry);
    }
    return results;
}

std::optional<PerformanceStatistics> statistics(PerformanceSpan span, const std::vector<double>& seconds) {
    if (seconds.empty()) return std::nullopt;
    // A private recorder keeps the process-wide samples untouched.
    PerformanceRecorder recorder;
    for (const double value : seconds) {
        recorder.record({.span = span, .seconds = value, .bytes = std::nullopt, .succeeded = true, .detail = {}});
    }
    return recorder.statistics(span);
}

std::string milliseconds(double seconds) {
    if (seconds >= 1.0) return fmt::format("{:.2f}s", seconds);
    return fmt::format("{:.1f}ms", seconds * 1000.0);
}

std::string reportText(const Results& results) {
    // The copy is sorted for the rows, while the over-budget list below walks the unsorted results
    // in run order.
    Results sorted = results;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PerformanceStatistics& a, const PerformanceStatistics& b) {
        return rawValue(a.span) < rawValue(b.span);
    });
    std::string text = rule + "\n";
    text += "span                        n   p50      p95      p99      max     budget  verdict\n";
    text += thinRule + "\n";
    for (const PerformanceStatistics& entry : sorted) {
        const std::optional<double> budget = budgetSeconds(entry.span);
        // Column widths: name 22 (left-aligned), count 4, each duration 8 and budget 7
        // (right-aligned). A longer text is never cut and shifts the rest of the row.
        text += leftAligned(std::string(rawValue(entry.span)), 22) + " " + rightAligned(std::to_string(entry.count), 4) +
                "  " + rightAligned(milliseconds(entry.medianSeconds), 8) + " " +
                rightAligned(milliseconds(entry.p95Seconds), 8) + " " + rightAligned(milliseconds(entry.p99Seconds), 8) +
                " " + rightAligned(milliseconds(entry.maxSeconds), 8) + " " +
                rightAligned(budget ? milliseconds(*budget) : std::string(missing), 7) + "  " +
                verdict(entry.withinBudget()) + "\n";
        if (entry.failures > 0) {
            text += "  " + std::to_string(entry.failures) + " of " + std::to_string(entry.count) + " did not succeed\n";
        }
    }
    text += thinRule + "\n";
    std::vector<std::string> over;
    for (const PerformanceStatistics& entry : results) {
        // Comparing the optional with false is true only for a real false, so spans without a
        // budget never count as over.
        if (entry.withinBudget() == false) over.emplace_back(rawValue(entry.span));
    }
    if (over.empty()) {
        text += "All measured spans are within their audit budgets.\n";
    } else {
        text += "Over budget: " + fmt::format("{}", fmt::join(over, ", ")) + "\n";
    }
    text += "Budgets come from Docs/PRODUCTION-AUDIT.md \u00a74 and are Phase 3 targets, not current expectations.\n";
    return text;
}

void report(const Results& results) { std::fputs(reportText(results).c_str(), stdout); }

Json reportDocument(const Results& results, bool cold, const std::string& recordedUTC, const std::string& os,
                    const std::string& machine) {
    Json spans = Json::array();
    for (const PerformanceStatistics& entry : results) {
        const std::optional<double> budget = budgetSeconds(entry.span);
        const std::optional<bool> within = entry.withinBudget();
        spans.push_back(Json{
            {"span", rawValue(entry.span)},
            {"count", entry.count},
            {"failures", entry.failures},
            {"min_ms", entry.minSeconds * 1000.0},
            {"p50_ms", entry.medianSeconds * 1000.0},
            {"p95_ms", entry.p95Seconds * 1000.0},
            {"p99_ms", entry.p99Seconds * 1000.0},
            {"max_ms", entry.maxSeconds * 1000.0},
            {"mean_ms", entry.meanSeconds * 1000.0},
            {"total_bytes", entry.totalBytes},
            {"budget_ms", budget ? Json(*budget * 1000.0) : Json(nullptr)},
            {"within_budget", within ? Json(*within) : Json(nullptr)},
        });
    }
    return Json{{"schema", 1},          {"recordedUTC", recordedUTC}, {"cache", cold ? "cold" : "warm"},
                {"os", os},             {"machine", machine},         {"spans", std::move(spans)}};
}

std::string recordedUTC() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32] = {};
    // The formatted text is 20 characters, which fits the 32-byte buffer with its terminator.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void writeJSON(const Results& results, const fs::path& file, bool cold) {
    try {
        const std::string text = json::writePretty(
            reportDocument(results, cold, recordedUTC(), operatingSystem(), machineModel()));
        // The folders are made before the check, so the check and the write see the final parent.
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        // Checked before the write starts, so a folder or device at the name fails without the
        // write being attempted.
        requireReplaceable(file);
        platform::files::writeAtomically(file, text);
    } catch (const std::exception& failure) {
        // Reported on standard output beside the table, and returning here means no "Wrote" line
        // follows.
        std::fputs(("Could not write " + file.string() + ": " + describe(failure) + "\n").c_str(), stdout);
        return;
    }
    std::fputs(("Wrote " + file.string() + "\n").c_str(), stdout);
}

}  // namespace vividra::Benchmark
