// Launching the application from its bundle to its first window, as a user does, on a
// private 1280×800 Xvfb display with a window manager, with the shipped collection and a
// fresh data folder each time. Each iteration starts the executable with span logging on,
// reads the "app.launch" line it logs once the main window is shown and ends it. Reports
// the span's median and p95 against its 1.5 s budget, and the wall time from starting the
// process to that line. Run by hand:
//     build/release/Tests/Benchmarks/AppLaunchBenchmark
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "Support/App/EventLoop.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

const QString kExecutable = QStringLiteral(VIVIDRA_BUNDLE_DIR "/Contents/MacOS/Vividra");

// Nearest rank, as the application's own statistics.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values.at(std::max<std::size_t>(rank, 1) - 1);
}

void BM_LaunchToFirstWindow(benchmark::State& state) {
    std::vector<double> spans;
    std::vector<double> walls;
    int failed = 0;
    for (auto _ : state) {
        test::TempDir home;
        std::filesystem::create_directories(home / "data");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto set = [&](const char* name, const std::filesystem::path& value) {
            environment.insert(name, QString::fromStdString(value.string()));
        };
        set("HOME", home.path());
        set("XDG_RUNTIME_DIR", home / "runtime");
        set("XDG_DATA_HOME", home / "share");
        set("XDG_CONFIG_HOME", home / "config");
        set("SKYLOOM_DATA_DIR", home / "data");
        environment.insert("SKYLOOM_PERF_LOG", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");

        QProcess application;
        application.setProcessEnvironment(environment);
        std::string log;
        QObject::connect(&application, &QProcess::readyReadStandardError,
                         [&] { log += application.readAllStandardError().toStdString(); });
        QElapsedTimer wall;
        wall.start();
        application.start(kExecutable, {});
        const std::regex line(R"(app\.launch ([0-9.]+)ms (ok|failed))");
        std::smatch match;
        const bool logged = test::runUntil([&] { return std::regex_search(log, match, line); }, std::chrono::seconds(60));
        const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        if (logged && match[2] == "ok") {
            spans.push_back(std::stod(match[1]));
            walls.push_back(elapsed);
        } else {
            ++failed;
        }
        ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
        application.waitForFinished(30'000);
    }
    if (spans.empty()) {
        state.SkipWithError("no launch logged its span");
        return;
    }
    state.counters["median_ms"] = percentile(spans, 0.5);
    state.counters["p95_ms"] = percentile(spans, 0.95);
    state.counters["budget_ms"] = budgetSeconds(PerformanceSpan::appLaunch).value_or(0) * 1000;
    state.counters["wall_median_ms"] = percentile(walls, 0.5);
    state.counters["wall_p95_ms"] = percentile(walls, 0.95);
    state.counters["failed"] = failed;
}
BENCHMARK(BM_LaunchToFirstWindow)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    test::VirtualDisplay display(1280, 800);
    QCoreApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
