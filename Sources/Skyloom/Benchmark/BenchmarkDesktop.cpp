/*
 * Applies one video wallpaper to every display through the model's desktop engine and times it,
 * then puts the displays back as they were. The order matters: the original is resolved before
 * anything is saved, and each display's picture and options are saved before the apply. The engine
 * is stopped before the saved pictures are set again, so a failed or cancelled apply still reaches
 * the restore.
 */
#include "Skyloom/Benchmark/BenchmarkDesktop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"

namespace vividra::Benchmark {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One display as it was before the apply.
struct SavedDesktop {
    platform::DisplayScreen screen;
    std::optional<fs::path> picture;
    platform::DesktopPictureOptions options;
};

void printLine(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

}  // namespace

QCoro::Task<Results> measureDesktop(AppModel& model, std::vector<Wallpaper> sample, std::stop_token stop) {
    PerformanceRecorder::shared().reset();
    // Only the first video of the sample is used; a sample without videos returns nothing.
    const auto chosen = std::find_if(sample.begin(), sample.end(), [](const Wallpaper& w) { return w.isVideo(); });
    if (chosen == sample.end()) co_return Results{};
    const Wallpaper wallpaper = *chosen;
    fs::path original;
    try {
        original = co_await model.sharedMedia()->resolve(wallpaper, /*download*/ true, {}, stop);
    } catch (const std::exception&) {
        co_return Results{};  // the resolve's span has recorded the failure
    }

    DesktopEngine& engine = model.engine();
    std::vector<SavedDesktop> saved;
    for (const platform::DisplayScreen& screen : engine.screens()) {
        // A display that reports no options is restored with default options.
        saved.push_back({screen, engine.desktopPicture(screen),
                         engine.desktopPictureOptions(screen).value_or(platform::DesktopPictureOptions{})});
    }
    try {
        co_await engine.apply(wallpaper, original, engine.screens(), {}, stop);
    } catch (const platform::Cancelled&) {
        // The run's stop: the pictures are put back below.
    } catch (const std::exception& failure) {
        printLine(std::string("  desktop.apply failed: ") + failure.what());
    }
    // The wait ends early on a stop, and the engine is stopped whatever happened.
    co_await tasks::pause(model.scheduler(), 1s, stop);
    engine.stopAll();

    std::vector<std::string> notRestored;
    for (const SavedDesktop& display : saved) {
        bool restored = false;
        // A display with no saved picture is reported as not restored, just like one whose set
        // failed.
        if (display.picture) {
            try {
                engine.setDesktopPicture(*display.picture, display.screen, display.options);
                restored = true;
            } catch (const std::exception&) {
            }
        }
        if (!restored) notRestored.push_back(DesktopEngine::screenID(display.screen));
    }
    if (notRestored.empty()) {
        printLine("  desktop restored to what it was before the run");
    } else {
        printLine("  desktop picture not restored on " + fmt::format("{}", fmt::join(notRestored, ", ")));
    }
    // The still time is read from the recorder and only printed, never returned among the results.
    if (const auto stills = PerformanceRecorder::shared().statistics(PerformanceSpan::stillGenerate)) {
        printLine("  desktop still, cache hit: " + milliseconds(stills->medianSeconds));
    }
    co_return recorded({PerformanceSpan::desktopApply, PerformanceSpan::desktopCommit});
}

}  // namespace vividra::Benchmark
