// Applying a shipped Seed wallpaper (1920×1080 H.264) through the model with the desktop
// engine on a private Xvfb display, two wallpapers in turn on every screen. Reports the
// whole apply as wall time and the engine's spans "desktop.apply" (windows, first frames,
// still, commit) and "desktop.commit" (desktop pictures and the session swap) as median
// and p95 against their budgets of 1.5 s and 0.5 s. Run by hand:
//     build/release/Tests/Benchmarks/AppModelApplyBenchmark
#include <benchmark/benchmark.h>

#include <QApplication>

#include <clocale>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/System/LoginItem.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

const std::filesystem::path resources = std::filesystem::path(VIVIDRA_BUNDLE_DIR) / "Contents/Resources";

void report(benchmark::State& state, PerformanceSpan span, const std::string& name) {
    const auto statistics = PerformanceRecorder::shared().statistics(span);
    if (!statistics) return;
    state.counters[name + "_median_ms"] = statistics->medianSeconds * 1000.0;
    state.counters[name + "_p95_ms"] = statistics->p95Seconds * 1000.0;
    state.counters[name + "_budget_ms"] = budgetSeconds(span).value_or(0.0) * 1000.0;
}

void BM_ApplySeedWallpaper(benchmark::State& state) {
    test::TempDir data;
    platform::ManualScheduler scheduler;
    platform::MemoryUserDefaults defaults;
    platform::FakeLoginItem loginItem;
    const auto bundle = platform::AppBundle::at(data / "Missing.app");
    AppModel::Environment environment;
    environment.scheduler = &scheduler;
    environment.bundle = &bundle;
    environment.arguments = std::vector<std::string>{};
    environment.defaults = &defaults;
    environment.extensionDocuments = data / "Extension";
    environment.loginItem = &loginItem;
    AppModel model(resources, data.path(), std::move(environment));
    std::vector<Wallpaper> seeds;
    for (const Wallpaper& wallpaper : model.catalog()) {
        if (std::filesystem::exists(resources / "Seed" / (wallpaper.id() + ".mp4"))) seeds.push_back(wallpaper);
        if (seeds.size() == 2) break;
    }
    if (seeds.size() < 2) {
        state.SkipWithError("the bundle's resources hold fewer than two Seed originals");
        return;
    }
    PerformanceRecorder::shared().reset();

    std::size_t turn = 0;
    for (auto _ : state) {
        model.apply(seeds[turn++ % 2], "all", true);
        if (!test::runUntil([&] { return !model.activeOperation(); }) || model.message()) {
            state.SkipWithError(model.message() ? model.message()->detail.c_str() : "the apply did not end");
            return;
        }
    }
    report(state, PerformanceSpan::desktopApply, "desktop_apply");
    report(state, PerformanceSpan::desktopCommit, "desktop_commit");
    model.engine().stopAll();
}
BENCHMARK(BM_ApplySeedWallpaper)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    test::VirtualDisplay display;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
