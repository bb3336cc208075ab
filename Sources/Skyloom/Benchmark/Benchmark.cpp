#include "Skyloom/Benchmark/Benchmark.hpp"

#include <chrono>
#include <cstdio>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"

namespace vividra::Benchmark {

using namespace std::chrono_literals;

namespace {

constexpr const char* cancelledText =
    "The benchmark was cancelled before every measurement had run; no report was written.\n";

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

void append(Results& results, Results more) {
    results.insert(results.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

QCoro::Task<bool> run(AppModel& model, std::stop_token stop) {
    const std::vector<std::string> arguments = model.arguments();
    const Options options = Options::parse(arguments);
    const bool cold = isCold(arguments);
    model.stopDiagnosticTimers();
    // Each line reaches a pipe the moment it is printed.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    print("Vividra benchmark\n" + std::string(78, '=') + "\n");
    print(environmentText(environment(model, cold, options)));
    print("\n");
    if (model.catalog().empty()) {
        print("FAILED: the catalog is empty, so there is nothing to measure.\n");
        std::fflush(stdout);
        co_return false;
    }

    // What the launch recorded, read before the first measurement empties the recorder.
    Results results = recorded({PerformanceSpan::appLaunch, PerformanceSpan::catalogLoad, PerformanceSpan::catalogDerive});
    co_await model.refreshCatalog();
    append(results, recorded({PerformanceSpan::catalogRefresh, PerformanceSpan::catalogValidate}));
    co_await tasks::pause(model.scheduler(), 500ms, stop);

    const std::vector<Wallpaper> sample = deterministicSample(model.catalog(), options.count);
    print("Sampling " + std::to_string(sample.size()) + " of " + std::to_string(model.catalog().size()) +
          " wallpapers (seeded, so runs are comparable).\n\n");

    // A stop skips the measurements after it; the desktop measurement in progress and the
    // clean-up still put back what the run changed.
    if (!stop.stop_requested()) append(results, co_await measureDelivery(model, sample, stop));
    if (!stop.stop_requested()) append(results, co_await measureSearch(model, options));
    if (!stop.stop_requested()) append(results, co_await measureLibraryScan(model, options, stop));
    if (!stop.stop_requested()) append(results, co_await measurePosters(model, sample, stop));
    if (!stop.stop_requested()) append(results, co_await measurePreviews(model, sample, stop));
    const std::set<std::string> kept = model.downloaded();
    if (!stop.stop_requested()) append(results, co_await measureOriginals(model, sample, options, stop));
    if (stop.stop_requested()) {
        // Nothing more is measured; the clean-up below still runs.
    } else if (!options.includeDesktop) {
        print("desktop.apply            skipped (pass --benchmark-desktop to change the real wallpaper)\n\n");
    } else if (model.engine().screens().empty()) {
        print("desktop.apply            skipped (no display to put the wallpaper on)\n\n");
    } else {
        append(results, co_await measureDesktop(model, sample, stop));
    }
    co_await discardBenchmarkDownloads(model, kept);

    // The figures of a run cut short would stand for the whole run's: none are shown.
    if (stop.stop_requested()) {
        std::fflush(stdout);
        std::fputs(cancelledText, stderr);
        co_return false;
    }
    report(results);
    if (options.output) writeJSON(results, *options.output, cold);
    std::fflush(stdout);
    co_return true;
}

}  // namespace vividra::Benchmark
