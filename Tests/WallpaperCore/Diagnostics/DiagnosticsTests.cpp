/*
 * Tests the diagnostics layer: the category loggers, the text of a performance line, the table of
 * named spans with their budgets, the per-span sample recorder with its nearest-rank statistics,
 * and the begin/end, measure and measureAsync ways of timing a span. The environment switch for
 * the performance log is tested by running this same executable again as a child process. In the
 * child, a static initializer does its work and exits before any test starts, while the parent
 * collects the child's stderr. Tests that time spans into the process-wide shared recorder reset
 * it first. A small coroutine Task and a Gate let measureAsync be driven step by step on one
 * thread.
 */
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

// The process environment, copied entry by entry into the child's environment so the child sees
// what the test run sees, apart from the performance-log setting.
extern char** environ;

using namespace vividra;

namespace {

// ---------------------------------------------------------------------------------
// Child mode: when started with VIVIDRA_DIAGNOSTICS_CHILD set, this program closes one
// "search.query" span with the detail "search", then flips SKYLOOM_PERF_LOG (to "0" when
// it was "1", else to "1"), closes one "catalog.filter" span with the detail "after",
// and exits before any test runs.

[[maybe_unused]] const bool childModeRan = [] {
    // Only the child started by performanceLinesOfChild has this variable; in a normal test run
    // the lambda returns false and does nothing else.
    if (std::getenv("VIVIDRA_DIAGNOSTICS_CHILD") == nullptr) return false;
    // The span is closed as soon as it opens, so only the format of its line matters to the test,
    // not its length.
    Diagnostics::begin(PerformanceSpan::searchQuery, "search").end(true, std::nullopt);
    // Flipping the variable between the two spans shows whether the setting is read only once: if
    // it were read again, the second span's line would appear or vanish with the new value.
    const char* setting = std::getenv("SKYLOOM_PERF_LOG");
    ::setenv("SKYLOOM_PERF_LOG", setting != nullptr && std::string_view(setting) == "1" ? "0" : "1", 1);
    Diagnostics::begin(PerformanceSpan::catalogFilter, "after").end(true, std::nullopt);
    // _Exit ends the process at once, without running main or static destructors, so no test
    // output mixes into the stderr the parent parses.
    std::_Exit(0);
}();

// The messages of the "Performance" lines that a child run with `setting` (none: the
// variable unset) writes on stderr.
std::vector<std::string> performanceLinesOfChild(const std::optional<std::string>& setting) {
    // The child's environment starts from the parent's with any SKYLOOM_PERF_LOG entry dropped, so
    // an inherited setting cannot leak into the case under test.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text = *variable;
        if (!text.starts_with("SKYLOOM_PERF_LOG=")) environment.emplace_back(text);
    }
    // Marks the run as the child, so the static initializer above does its work and exits.
    environment.emplace_back("VIVIDRA_DIAGNOSTICS_CHILD=1");
    // An empty optional adds no entry at all, which is the unset case and is distinct from an
    // empty-string value.
    if (setting) environment.push_back("SKYLOOM_PERF_LOG=" + *setting);
    std::vector<char*> envp;
    // posix_spawn takes mutable char pointers; they point into the strings of environment, which
    // stays in scope until the function returns.
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // As with any pipe, ends[0] is the read end and ends[1] the write end.
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stderr is redirected into the pipe's write end and the read end is closed, so
    // the parent reads only what the child writes on stderr.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    // /proc/self/exe names the running executable, so the child is this same test binary; this
    // relies on a Linux-style /proc.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    // posix_spawn reports failure through its return value, an error number, rather than through
    // errno, hence the comparison with 0 below.
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    // After the spawn the parent also closes its own copy of the write end; while that copy stayed
    // open, read() below would never return 0 and the loop would not end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    EXPECT_EQ(spawned, 0);

    std::string output;
    char buffer[4096];
    // Reads until end of file, which comes when the child exits and its stderr closes; a read
    // error (-1) also ends the loop.
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    // The child is reaped only after its output is drained, so a child blocked on a full pipe
    // cannot stall the wait.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Streaming the captured output into the failure message shows whatever the child wrote if it
    // crashed or exited nonzero.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    // Only debug lines from the Performance logger count, and the returned messages have this
    // prefix stripped.
    const std::string prefix = "vov.azizid.Adarevo Performance debug ";
    std::vector<std::string> messages;
    std::size_t start = 0;
    // Splits on newlines; any text after the last newline is not a complete line and is ignored.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (line.starts_with(prefix)) messages.push_back(line.substr(prefix.size()));
    }
    return messages;
}

// With SKYLOOM_PERF_LOG set to exactly "1", the child writes one line for each of its two spans.
// The regexes require the raw span name, a millisecond duration with one decimal, ok for success,
// and the detail.
TEST(DiagnosticsLog, OnlyTheValueOneTurnsOnOneLinePerSpanAndIsReadOnce) {
    const std::vector<std::string> lines = performanceLinesOfChild("1");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^search\.query \d+\.\dms ok search$)"))) << lines[0];
    // Turning the variable off after the first span changes nothing.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(^catalog\.filter \d+\.\dms ok after$)"))) << lines[1];

    // Any other value, even one that reads as "on", and turning it on later: no line.
    const std::vector<std::optional<std::string>> others{std::nullopt, "", "0", "yes", "true", "01", " 1", "1 "};
    // Each value runs a fresh child. For all of these values the child turns the variable to "1"
    // before its second span, and still no line may appear, so the setting is taken only once.
    for (const std::optional<std::string>& setting : others) {
        EXPECT_TRUE(performanceLinesOfChild(setting).empty()) << "SKYLOOM_PERF_LOG=" << setting.value_or("(unset)");
    }
}

// The message is the span's raw name, the duration in milliseconds rounded to one decimal, ok or
// failed, and the detail, separated by single spaces; bytes do not appear. For example, 0.00324 s
// is 3.24 ms and prints as 3.2ms, and 0.00006 s is 0.06 ms and prints as 0.1ms. An empty detail
// still leaves the trailing space.
TEST(DiagnosticsLog, MessageHasMillisecondsWithOneDecimal) {
    struct Case {
        PerformanceSample sample;
        std::string message;
    };
    const std::vector<Case> cases{
        {{PerformanceSpan::searchQuery, 0.00324, std::nullopt, true, "search"}, "search.query 3.2ms ok search"},
        {{PerformanceSpan::mediaVerify, 1.5, 42, false, "a b"}, "media.verify 1500.0ms failed a b"},
        {{PerformanceSpan::previewFirstFrame, 0.00006, std::nullopt, true, ""}, "preview.first_frame 0.1ms ok "},
        {{PerformanceSpan::appLaunch, 0.0, std::nullopt, true, "x"}, "app.launch 0.0ms ok x"},
    };
    for (const Case& entry : cases) EXPECT_EQ(Diagnostics::performanceMessage(entry.sample), entry.message);
}

// Every category logger reports the same subsystem, and app() returns the same object on each
// call. With a LogCapture in place, a media error comes out as one line of subsystem, category,
// level and message separated by spaces.
TEST(DiagnosticsLog, LoggersShareTheSubsystem) {
    EXPECT_EQ(Diagnostics::subsystem, "vov.azizid.Adarevo");
    const std::vector<std::pair<const platform::Logger*, std::string>> loggers{
        {&Diagnostics::app(), "App"},         {&Diagnostics::media(), "Media"},
        {&Diagnostics::delivery(), "Delivery"}, {&Diagnostics::desktop(), "Desktop"},
        {&Diagnostics::performance(), "Performance"},
    };
    for (const auto& [logger, category] : loggers) {
        EXPECT_EQ(logger->subsystem(), "vov.azizid.Adarevo");
        EXPECT_EQ(logger->category(), category);
    }
    EXPECT_EQ(&Diagnostics::app(), &Diagnostics::app());
    // The signposter shares the Performance category with the performance logger.
    EXPECT_EQ(Diagnostics::signposter().category(), "Performance");

    platform::LogCapture capture;
    Diagnostics::media().error("Could not verify");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"vov.azizid.Adarevo Media error Could not verify"});
}

// ---------------------------------------------------------------------------------

TEST(PerformanceSpan, EighteenNamedSpansWithBudgetsInDeclarationOrder) {
    // The expected raw names and their budgets in seconds, in the order allCases lists the spans.
    const std::vector<std::pair<std::string, double>> expected{
        {"app.launch", 1.5},        {"catalog.load", 0.25},        {"catalog.refresh", 0.5},
        {"catalog.validate", 0.05}, {"search.query", 0.016},       {"catalog.filter", 0.016},
        {"catalog.derive", 0.05},   {"library.scan", 0.05},        {"poster.fetch", 0.05},
        {"poster.decode", 0.03},    {"preview.resolve", 0.2},      {"preview.first_frame", 0.3},
        {"original.resolve", 1.5},  {"media.verify", 0.1},         {"delivery.first_byte", 0.06},
        {"still.generate", 0.1},    {"desktop.apply", 1.5},        {"desktop.commit", 0.5},
    };
    const auto all = allCases<PerformanceSpan>();
    ASSERT_EQ(all.size(), expected.size());
    std::unordered_set<PerformanceSpan> distinct;
    for (std::size_t index = 0; index < all.size(); ++index) {
        const PerformanceSpan span = all[index];
        // rawValue, signpostName and fromRawValue must agree for every span, so changing a span's
        // text in one place and not the others fails here.
        EXPECT_EQ(rawValue(span), expected[index].first);
        EXPECT_EQ(std::string_view(signpostName(span)), expected[index].first);
        EXPECT_EQ(budgetSeconds(span), expected[index].second);
        EXPECT_EQ(fromRawValue<PerformanceSpan>(expected[index].first), span);
        distinct.insert(span);
    }
    // Eighteen distinct values show that allCases lists no span twice.
    EXPECT_EQ(distinct.size(), 18u);
    EXPECT_EQ(all[4], PerformanceSpan::searchQuery);
    // fromRawValue matches exactly: different case, a trailing space, an underscore, or a
    // camelCase spelling all give no span.
    for (const char* text : {"", "Search.query", "search.query ", "search_query", "preview.firstFrame", "searchQuery"}) {
        EXPECT_FALSE(fromRawValue<PerformanceSpan>(text).has_value()) << text;
    }
}

// ---------------------------------------------------------------------------------

PerformanceSample sample(PerformanceSpan span, double seconds, std::optional<std::int64_t> bytes = std::nullopt,
                         bool succeeded = true, std::string detail = "") {
    // Builds a sample that defaults to no bytes, success and an empty detail, so most tests pass
    // only the span and the duration.
    return {span, seconds, bytes, succeeded, std::move(detail)};
}

// The expected ranks follow nearest rank, ceil(p × n) over the sorted durations. For n = 20,
// ceil(0.95 × 20) = 19 and ceil(0.99 × 20) = 20; for n = 2048, ceil(1945.6) = 1946 and
// ceil(2027.52) = 2028; for n = 2 the median is ceil(1.0) = 1. Each expected value is computed as
// rank × 0.001, just like the recorded duration, so plain equality holds.
TEST(PerformanceRecorder, PercentilesAreNearestRank) {
    struct Case {
        int count;
        int medianRank;
        int p95Rank;
        int p99Rank;
    };
    // Durations are rank × 1 ms, recorded in shuffled order.
    for (const Case& entry : std::vector<Case>{
             {1, 1, 1, 1}, {2, 1, 2, 2}, {4, 2, 4, 4}, {20, 10, 19, 20}, {100, 50, 95, 99}, {2048, 1024, 1946, 2028}}) {
        std::vector<int> ranks(static_cast<std::size_t>(entry.count));
        for (int rank = 1; rank <= entry.count; ++rank) ranks[static_cast<std::size_t>(rank - 1)] = rank;
        // A fixed seed gives the same shuffled order on every run, so a failure can be reproduced;
        // the shuffle shows that statistics sort the samples themselves.
        std::shuffle(ranks.begin(), ranks.end(), std::mt19937(7));
        PerformanceRecorder recorder;
        for (const int rank : ranks) recorder.record(sample(PerformanceSpan::searchQuery, rank * 0.001));

        const auto statistics = recorder.statistics(PerformanceSpan::searchQuery);
        ASSERT_TRUE(statistics.has_value());
        EXPECT_EQ(statistics->count, entry.count);
        EXPECT_EQ(statistics->medianSeconds, entry.medianRank * 0.001) << entry.count;
        EXPECT_EQ(statistics->p95Seconds, entry.p95Rank * 0.001) << entry.count;
        EXPECT_EQ(statistics->p99Seconds, entry.p99Rank * 0.001) << entry.count;
        EXPECT_EQ(statistics->minSeconds, 0.001);
        EXPECT_EQ(statistics->maxSeconds, entry.count * 0.001);
        // The mean of 1 through n milliseconds is (n + 1) / 2 ms; a tolerance is used because
        // summing many doubles rounds.
        EXPECT_NEAR(statistics->meanSeconds, (entry.count + 1) * 0.0005, 1e-12);
    }
}

// Recorded from 20 ms down to 1 ms, the median is rank 10 (10 ms), p95 is rank 19 and p99 is rank
// 20.
TEST(PerformanceRecorder, TwentySamplesFromOneToTwentyMilliseconds) {
    PerformanceRecorder recorder;
    for (int index = 20; index >= 1; --index) recorder.record(sample(PerformanceSpan::searchQuery, index / 1000.0));
    const auto statistics = recorder.statistics(PerformanceSpan::searchQuery);
    ASSERT_TRUE(statistics.has_value());
    EXPECT_DOUBLE_EQ(statistics->medianSeconds, 0.010);
    EXPECT_DOUBLE_EQ(statistics->p95Seconds, 0.019);
    EXPECT_DOUBLE_EQ(statistics->p99Seconds, 0.020);
}

// With one sample, the minimum, maximum, mean, median, p95 and p99 are all that sample's duration.
// Failures count samples whose succeeded flag is false, and totalBytes adds up only the byte
// counts that are present: 100 + 23 = 123, with a mean of (0.25 + 0.5 + 0.75) / 3 = 0.5.
TEST(PerformanceRecorder, CountsFailuresAndBytesAndMeansOneSampleEverywhere) {
    PerformanceRecorder recorder;
    recorder.record(sample(PerformanceSpan::posterFetch, 0.25, 100, false, "a"));
    auto one = recorder.statistics(PerformanceSpan::posterFetch);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, (PerformanceStatistics{PerformanceSpan::posterFetch, 1, 1, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 100}));

    recorder.record(sample(PerformanceSpan::posterFetch, 0.5, std::nullopt, true));
    recorder.record(sample(PerformanceSpan::posterFetch, 0.75, 23, false));
    const auto three = recorder.statistics(PerformanceSpan::posterFetch);
    EXPECT_EQ(three->failures, 2);
    EXPECT_EQ(three->totalBytes, 123);
    EXPECT_EQ(three->meanSeconds, 0.5);

    recorder.record(sample(PerformanceSpan::stillGenerate, 0.1));
    // A span whose samples carry no bytes reports a total equal to 0.
    EXPECT_EQ(recorder.statistics(PerformanceSpan::stillGenerate)->totalBytes, 0);
}

// statistics is empty for a span with no samples. allStatistics lists only the spans that have
// samples, in declaration order rather than recording order, and reset drops everything.
TEST(PerformanceRecorder, SpansWithoutSamplesHaveNoStatisticsAndListsFollowDeclarationOrder) {
    PerformanceRecorder recorder;
    EXPECT_FALSE(recorder.statistics(PerformanceSpan::appLaunch).has_value());
    EXPECT_TRUE(recorder.samples(PerformanceSpan::appLaunch).empty());
    EXPECT_TRUE(recorder.allStatistics().empty());

    recorder.record(sample(PerformanceSpan::desktopCommit, 0.1));
    recorder.record(sample(PerformanceSpan::catalogLoad, 0.2));
    recorder.record(sample(PerformanceSpan::mediaVerify, 0.3));
    std::vector<PerformanceSpan> spans;
    for (const PerformanceStatistics& entry : recorder.allStatistics()) spans.push_back(entry.span);
    EXPECT_EQ(spans, (std::vector<PerformanceSpan>{PerformanceSpan::catalogLoad, PerformanceSpan::mediaVerify,
                                                   PerformanceSpan::desktopCommit}));

    recorder.reset();
    EXPECT_TRUE(recorder.allStatistics().empty());
}

// With a capacity of 2048, the 2049th sample pushes out the first, and the kept samples stay in
// recording order, so the oldest kept detail is "2". The limit applies to each span on its own:
// another span's samples are untouched, and statistics count only the kept samples.
TEST(PerformanceRecorder, KeepsTheNewest2048SamplesPerSpan) {
    PerformanceRecorder recorder;
    for (int index = 1; index <= 2049; ++index) {
        recorder.record(sample(PerformanceSpan::libraryScan, 0.001, std::nullopt, true, std::to_string(index)));
    }
    recorder.record(sample(PerformanceSpan::posterDecode, 0.001));
    const std::vector<PerformanceSample> kept = recorder.samples(PerformanceSpan::libraryScan);
    ASSERT_EQ(kept.size(), PerformanceRecorder::capacity);
    EXPECT_EQ(kept.front().detail, "2");
    EXPECT_EQ(kept.back().detail, "2049");
    EXPECT_EQ(recorder.samples(PerformanceSpan::posterDecode).size(), 1u);
    EXPECT_EQ(recorder.statistics(PerformanceSpan::libraryScan)->count, 2048);
}

// withinBudget compares p95 with the span's budget, including the limit itself: search.query's
// 0.016 s passes, the next larger double fails, and a NaN duration fails.
TEST(PerformanceRecorder, BudgetHoldsUpToAndIncludingTheNinetyFifthPercentile) {
    const auto within = [](double p95) {
        PerformanceRecorder recorder;
        recorder.record(sample(PerformanceSpan::searchQuery, p95));
        return recorder.statistics(PerformanceSpan::searchQuery)->withinBudget();
    };
    EXPECT_EQ(within(0.016), true);
    EXPECT_EQ(within(std::nextafter(0.016, 1.0)), false);
    EXPECT_EQ(within(std::numeric_limits<double>::quiet_NaN()), false);

    // A duration that is not a number sorts last and leaves the others in order.
    PerformanceRecorder recorder;
    // With NaN sorted last, the order is 1, 2, 3 ms, NaN; the median is rank ceil(0.5 × 4) = 2,
    // that is 2 ms, and the maximum is the NaN.
    for (const double seconds : {0.003, std::numeric_limits<double>::quiet_NaN(), 0.001, 0.002}) {
        recorder.record(sample(PerformanceSpan::searchQuery, seconds));
    }
    const auto statistics = recorder.statistics(PerformanceSpan::searchQuery);
    EXPECT_EQ(statistics->minSeconds, 0.001);
    EXPECT_EQ(statistics->medianSeconds, 0.002);
    EXPECT_TRUE(std::isnan(statistics->maxSeconds));
}

// Eight threads each time 250 empty bodies into the shared recorder and record 250 samples into a
// local one, and every 50 iterations they also read from both, so reads run alongside writes. 2000
// samples stay under the 2048 capacity, so none is pushed out and the exact counts can be checked.
TEST(PerformanceRecorder, SpansFromEightThreadsAtOnceLoseNothing) {
    PerformanceRecorder::shared().reset();
    PerformanceRecorder own;
    constexpr int threadCount = 8;
    constexpr int perThread = 250;
    {
        // The jthreads join when the vector leaves this scope, so all recording is finished before
        // the checks below.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < threadCount; ++thread) {
            threads.emplace_back([&own, thread] {
                for (int index = 0; index < perThread; ++index) {
                    // Using the thread number as the detail lets the counts below trace each
                    // shared sample back to its thread.
                    Diagnostics::measure(PerformanceSpan::catalogFilter, std::to_string(thread), index, [] {});
                    own.record(sample(PerformanceSpan::catalogDerive, 0.001, 1, true, std::to_string(thread)));
                    if (index % 50 == 0) {
                        (void)own.allStatistics();
                        (void)PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter);
                    }
                }
            });
        }
    }
    const std::vector<PerformanceSample> shared = PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter);
    ASSERT_EQ(shared.size(), static_cast<std::size_t>(threadCount * perThread));
    for (int thread = 0; thread < threadCount; ++thread) {
        const auto count = std::count_if(shared.begin(), shared.end(), [&](const PerformanceSample& entry) {
            return entry.detail == std::to_string(thread);
        });
        EXPECT_EQ(count, perThread) << thread;
    }
    const auto statistics = own.statistics(PerformanceSpan::catalogDerive);
    EXPECT_EQ(statistics->count, threadCount * perThread);
    // Each local sample carries 1 byte, so totalBytes equals the sample count.
    EXPECT_EQ(statistics->totalBytes, threadCount * perThread);
}

// ---------------------------------------------------------------------------------

struct BodyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Resets the shared recorder before each test, so samples from earlier tests are not counted.
class DiagnosticsSpans : public ::testing::Test {
protected:
    void SetUp() override { PerformanceRecorder::shared().reset(); }
    static std::vector<PerformanceSample> recorded(PerformanceSpan span) {
        return PerformanceRecorder::shared().samples(span);
    }
};

// Two spans of the same kind opened together get different signpost IDs. An ActiveSpan records
// nothing until end is called. Each call to end, on any copy and on any thread, adds one sample
// timed from begin, so the second call, made later, gives a duration at least as long as the
// first.
TEST_F(DiagnosticsSpans, AnOpenSpanRecordsOneSamplePerEndWithTheTimeSinceItOpened) {
    const ActiveSpan span = Diagnostics::begin(PerformanceSpan::desktopApply, "display-1");
    const ActiveSpan other = Diagnostics::begin(PerformanceSpan::desktopApply, "display-2");
    ASSERT_TRUE(span.state.has_value());
    ASSERT_TRUE(other.state.has_value());
    EXPECT_NE(span.state->signpostID, other.state->signpostID);
    EXPECT_TRUE(recorded(PerformanceSpan::desktopApply).empty());  // never closed: nothing recorded

    // Sleeping 5 ms gives both samples a lower bound on their duration.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The lambda captures span by value, so the first end happens on a copy.
    std::jthread([span] { span.end(true, 7); }).join();  // a copy, closed on another thread
    span.end(false, std::nullopt);

    const std::vector<PerformanceSample> samples = recorded(PerformanceSpan::desktopApply);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_GE(samples[0].seconds, 0.005);
    EXPECT_EQ(samples[0].bytes, 7);
    EXPECT_TRUE(samples[0].succeeded);
    EXPECT_EQ(samples[0].detail, "display-1");
    EXPECT_GE(samples[1].seconds, samples[0].seconds);
    EXPECT_FALSE(samples[1].succeeded);
    EXPECT_EQ(samples[1].bytes, std::nullopt);
}

// measure passes back the body's result as it is: a move-only value, a reference to the caller's
// own object, or nothing for a void body. When the body throws, the same exception type leaves
// measure and the sample is marked failed; the detail and bytes given to measure are recorded
// either way.
TEST_F(DiagnosticsSpans, MeasureReturnsTheResultAndRethrowsTheBodysOwnError) {
    auto value = Diagnostics::measure(PerformanceSpan::mediaVerify, "ok.mp4", 1024,
                                      [] { return std::make_unique<int>(42); });  // move-only result
    EXPECT_EQ(*value, 42);

    int target = 0;
    int& reference = Diagnostics::measure(PerformanceSpan::mediaVerify, "ref", std::nullopt,
                                          [&]() -> int& { return target; });
    EXPECT_EQ(&reference, &target);

    bool ran = false;
    Diagnostics::measure(PerformanceSpan::mediaVerify, "void", std::nullopt, [&] { ran = true; });
    EXPECT_TRUE(ran);

    EXPECT_THROW(Diagnostics::measure(PerformanceSpan::mediaVerify, "bad.mp4", 2048,
                                      []() -> int { throw BodyError("Checksum mismatch"); }),
                 BodyError);
    EXPECT_THROW(Diagnostics::measure(PerformanceSpan::mediaVerify, "bad void", 1, [] { throw BodyError("x"); }),
                 BodyError);

    const std::vector<PerformanceSample> samples = recorded(PerformanceSpan::mediaVerify);
    // Five calls give five samples in call order, the thrown bodies included.
    ASSERT_EQ(samples.size(), 5u);
    const std::vector<std::tuple<std::string, bool, std::optional<std::int64_t>>> expected{
        {"ok.mp4", true, 1024}, {"ref", true, std::nullopt}, {"void", true, std::nullopt},
        {"bad.mp4", false, 2048}, {"bad void", false, 1},
    };
    for (std::size_t index = 0; index < samples.size(); ++index) {
        EXPECT_EQ(std::tuple(samples[index].detail, samples[index].succeeded, samples[index].bytes), expected[index]);
    }
}

// A minimal task type, enough to run coroutines in the test: starts at once, resumes
// whoever awaits it when it finishes.
template <class T>
class Task {
public:
    // Declared ahead so Handle can name it before its definition below.
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // Holds a non-void result until the awaiter takes it; take moves the value out of the slot.
    struct ValueSlot {
        std::optional<T> value;
        void return_value(T result) { value.emplace(std::move(result)); }
        T take() { return std::move(*value); }
    };
    struct VoidSlot {
        void return_void() {}
        void take() {}
    };
    // Inherits either return_value or return_void depending on T, since a promise type may not
    // declare both.
    struct promise_type : std::conditional_t<std::is_void_v<T>, VoidSlot, ValueSlot> {
        std::exception_ptr failure;
        std::coroutine_handle<> continuation;
        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        // Never suspending at the start means a Task's coroutine runs at once, on the caller's
        // thread, up to its first suspension.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // At the end the coroutine stays suspended, so handle_ remains valid for result(). Control
        // then passes straight to the awaiting coroutine, or back to whoever resumed it when
        // nothing awaits.
        auto final_suspend() noexcept {
            struct Resume {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(Handle handle) noexcept {
                    const auto next = handle.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Resume{};
        }
        // A thrown exception is stored and later rethrown by await_resume, so it reaches the
        // awaiter or the caller of result() instead of leaving the coroutine.
        void unhandled_exception() { failure = std::current_exception(); }
    };

    explicit Task(Handle handle) : handle_(handle) {}
    // The move takes the handle and leaves the source empty, so the moved-from Task's destructor
    // does not destroy the frame.
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool done() const { return handle_.done(); }
    // A task that has already finished is not suspended on; its result is read at once.
    bool await_ready() const { return handle_.done(); }
    // The awaiting coroutine is stored here and resumed from final_suspend when this task
    // finishes.
    void await_suspend(std::coroutine_handle<> awaiting) { handle_.promise().continuation = awaiting; }
    T await_resume() {
        if (handle_.promise().failure) std::rethrow_exception(handle_.promise().failure);
        return handle_.promise().take();
    }
    // Reads the outcome outside a coroutine; it is valid once done() is true, because before that
    // the slot holds no value.
    T result() { return await_resume(); }

private:
    Handle handle_;
};

// Suspends its awaiters until `open()`.
struct Gate {
    // Holds the coroutine currently suspended on the gate.
    std::coroutine_handle<> waiting;
    struct Awaiter {
        Gate* gate;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiting = handle; }
        void await_resume() {}
    };
    Awaiter operator co_await() { return {this}; }
    // waiting is cleared before the resume, so the resumed coroutine can wait on the gate again.
    void open() { std::exchange(waiting, {}).resume(); }
};

// The first body waits on the gate, so neither the task nor the sample can finish before open().
// Opening resumes the body, and its completion carries on through the chain of awaiting Tasks, so
// both are complete by the next line. The failing body throws before its co_return; the error
// shows up as a failed sample and is rethrown from result().
TEST_F(DiagnosticsSpans, MeasureAsyncClosesTheSpanWhenTheBodysResultArrives) {
    Gate gate;
    Task<int> task = Diagnostics::measureAsync(PerformanceSpan::originalResolve, "123", 99, [&]() -> Task<int> {
        co_await gate;
        co_return 5;
    });
    EXPECT_FALSE(task.done());
    EXPECT_TRUE(recorded(PerformanceSpan::originalResolve).empty());
    gate.open();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), 5);

    Task<void> failing = Diagnostics::measureAsync(PerformanceSpan::originalResolve, "456", std::nullopt,
                                                   []() -> Task<void> {
                                                       throw BodyError("Download failed");
                                                       co_return;
                                                   });
    ASSERT_TRUE(failing.done());
    EXPECT_THROW(failing.result(), BodyError);

    Task<void> succeeding = Diagnostics::measureAsync(PerformanceSpan::originalResolve, "789", std::nullopt,
                                                      []() -> Task<void> { co_return; });
    EXPECT_NO_THROW(succeeding.result());

    const std::vector<PerformanceSample> samples = recorded(PerformanceSpan::originalResolve);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(std::tuple(samples[0].detail, samples[0].succeeded, samples[0].bytes), std::tuple("123", true, 99));
    EXPECT_EQ(std::tuple(samples[1].detail, samples[1].succeeded), std::tuple("456", false));
    EXPECT_EQ(std::tuple(samples[2].detail, samples[2].succeeded), std::tuple("789", true));
}

}  // namespace
