// CPU of the desktop engine playing a 1920×1080 30 fps H.264 loop on a private Xvfb
// display, beside the `mpv` command looping the same file into a window of the same
// display and `ffmpeg` decoding it at its frame rate to nowhere (the floor), and the
// engine with its session paused by a rule. Each figure is the CPU time of the process
// over 20 s of wall time, as a percentage of one core. Run by hand:
//     build/release/Tests/Benchmarks/DesktopEngineBenchmark
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <memory>

#include "Platform/System/ProcessStatistics.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/DesktopEngine/LinuxDesktopServices.hpp"
#include "DesktopBenchmarkSupport.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;
constexpr auto measured = 20s;

test::TempDir* folder = nullptr;

std::filesystem::path loop() { return test::desktopLoop(folder->path()); }

std::uint64_t cpuNanoseconds(std::int32_t pid) {
    const auto usage = platform::LinuxProcessStatistics().usage(pid);
    return usage ? usage->userNanoseconds + usage->systemNanoseconds : 0;
}

// Runs the event loop for `duration`, sleeping while it has nothing to do (test::runUntil
// polls, which would be measured too).
void runFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for `measured` and reports the CPU of `pid` as percent of a core.
void measure(benchmark::State& state, std::int32_t pid) {
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const auto before = cpuNanoseconds(pid);
        runFor(measured);
        const auto cpu = cpuNanoseconds(pid) - before;
        state.counters["cpu_percent"] = 100.0 * double(cpu) / (double(wall.nsecsElapsed()));
    }
}

void engine(benchmark::State& state, bool paused) {
    LinuxDesktopServices services;
    DesktopEngine desktop(*folder / "Desktop Stills", services.services());
    Wallpaper wallpaper;
    wallpaper.key = 1;
    wallpaper.durationSeconds = 10;
    test::await(desktop.apply(wallpaper, loop(), services.screens.screens()));
    if (paused) {
        desktop.setManuallyPaused(true);
        desktop.refreshPlayback();
    }
    runFor(1s);  // past the fade
    measure(state, static_cast<std::int32_t>(::getpid()));
    desktop.stopAll();
}

void BM_Engine(benchmark::State& state) {
    engine(state, false);
}

void BM_EnginePausedByRule(benchmark::State& state) {
    engine(state, true);
}

void external(benchmark::State& state, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        state.SkipWithError(("cannot start " + program.toStdString()).c_str());
        return;
    }
    runFor(1s);
    measure(state, static_cast<std::int32_t>(process.processId()));
    process.kill();
    process.waitForFinished();
}

void BM_MpvCommand(benchmark::State& state) {
    external(state, "mpv", test::mpvCommandArguments(loop()));
}

void BM_FfmpegToNull(benchmark::State& state) {
    const QString file = QString::fromStdString(loop().string());
    external(state, "ffmpeg",
             {"-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", file, "-f", "null", "-"});
}

BENCHMARK(BM_Engine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MpvCommand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FfmpegToNull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EnginePausedByRule)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
