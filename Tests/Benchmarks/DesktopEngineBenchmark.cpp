// CPU of the desktop engine playing a 1920×1080 30 fps H.264 loop on a private Xvfb
// display, beside the `mpv` command looping the same file into a window of the same
// display and `ffmpeg` decoding it at its frame rate to nowhere (the floor), the engine
// with its session paused by a rule, and the wallpaper extension playing the same file
// through the agent's presenter (`WallpaperAgent --present`, the extension's CPU with the
// presenter's beside it). Each figure is the CPU time of the process over 20 s of wall
// time, as a percentage of one core; peak memory is the process's VmHWM. Run by hand:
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

#include "Platform/FileSystem/Files.hpp"
#include "Platform/System/ProcessStatistics.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"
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

// The peak resident memory of `pid` in MiB (VmHWM), 0 when it cannot be read.
double peakMiB(std::int64_t pid) {
    try {
        const std::string status = platform::files::read("/proc/" + std::to_string(pid) + "/status", 1 << 20);
        const auto at = status.find("VmHWM:");
        return at == std::string::npos ? 0.0 : std::stod(status.substr(at + 6)) / 1024.0;
    } catch (const std::exception&) {
        return 0.0;
    }
}

// The first child of `pid`, 0 when it has none.
std::int32_t childOf(std::int64_t pid) {
    try {
        const std::string children =
            platform::files::read("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", 4096);
        return children.empty() ? 0 : std::stoi(children);
    } catch (const std::exception&) {
        return 0;
    }
}

void BM_Engine(benchmark::State& state) {
    engine(state, false);
    state.counters["peak_mib"] = peakMiB(::getpid());  // the benchmark program with the engine inside
}

// The extension from the application's bundle, started by the agent command on this display,
// plays the loop as the library video of a home of its own; the agent presents it.
void BM_ExtensionThroughPresenter(benchmark::State& state) {
    const std::filesystem::path home = *folder / "extension-home";
    const std::filesystem::path documents = home / ExtensionContainer::documentsPath;
    extension::ExtensionLog log(*folder / "benchmark-log");
    extension::VideoLibrary library(documents, platform::SystemClock::shared(), log);
    const auto video = library.addVideo(loop());
    if (!video) {
        state.SkipWithError("the loop could not be added to the library");
        return;
    }
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.setStandardOutputFile(QProcess::nullDevice());
    agent.start(WALLPAPER_AGENT_COMMAND, {"--present", "--call", "acquireWithId:request:reply:", "--choice",
                                          QString::fromStdString(*video), SKYLOOM_EXTENSION_EXECUTABLE});
    if (!agent.waitForStarted(10'000)) {
        state.SkipWithError("cannot start the agent command");
        return;
    }
    runFor(3s);  // the extension starts, the surface is acquired and shown
    const std::int32_t extensionPid = childOf(agent.processId());
    if (extensionPid == 0) {
        state.SkipWithError("the agent started no extension");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const auto extensionBefore = cpuNanoseconds(extensionPid);
        const auto agentBefore = cpuNanoseconds(static_cast<std::int32_t>(agent.processId()));
        runFor(measured);
        const double elapsed = double(wall.nsecsElapsed());
        state.counters["cpu_percent"] = 100.0 * double(cpuNanoseconds(extensionPid) - extensionBefore) / elapsed;
        state.counters["presenter_cpu_percent"] =
            100.0 * double(cpuNanoseconds(static_cast<std::int32_t>(agent.processId())) - agentBefore) / elapsed;
    }
    state.counters["peak_mib"] = peakMiB(extensionPid);
    state.counters["presenter_peak_mib"] = peakMiB(agent.processId());
    agent.closeWriteChannel();  // the agent ends its connections and the extension
    if (!agent.waitForFinished(15'000)) agent.kill();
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
BENCHMARK(BM_ExtensionThroughPresenter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MpvCommand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FfmpegToNull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EnginePausedByRule)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QApplication>(argc, argv, vividra::folder);
}
