// Resident memory of the whole application playing a 1920×1080 30 fps H.264 loop on the
// desktop of a private Xvfb display (the wallpaper restored at launch from a saved state),
// beside the `mpv` command looping the same file into a window of the same display. Each
// figure is the median of VmRSS sampled once a second over 10 s, after 10 s of settling.
// Run by hand (the application's bundle must be built):
//     build/release/Tests/Benchmarks/AppMemoryBenchmark
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "DesktopBenchmarkSupport.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/Platform/Screens.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

namespace vividra {
namespace {

using namespace std::chrono_literals;

test::TempDir* folder = nullptr;

std::filesystem::path loop() { return test::desktopLoop(folder->path()); }

// VmRSS of `pid` in MiB; 0 once it is gone.
double residentMiB(qint64 pid) {
    try {
        const std::string status = platform::files::read("/proc/" + std::to_string(pid) + "/status", 1 << 20);
        const auto at = status.find("VmRSS:");
        return at == std::string::npos ? 0.0 : std::stod(status.substr(at + 6)) / 1024.0;
    } catch (const std::exception&) {
        return 0.0;
    }
}

// Starts `program`, lets it settle, samples its resident memory and ends it.
void measure(benchmark::State& state, const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted(10'000)) {
            state.SkipWithError(("cannot start " + program.toStdString()).c_str());
            return;
        }
        std::this_thread::sleep_for(10s);
        std::vector<double> samples;
        for (int i = 0; i < 10; ++i) {
            samples.push_back(residentMiB(process.processId()));
            std::this_thread::sleep_for(1s);
        }
        std::sort(samples.begin(), samples.end());
        state.counters["rss_MiB"] = samples[samples.size() / 2];
        state.counters["rss_max_MiB"] = samples.back();
        process.terminate();
        if (!process.waitForFinished(10'000)) process.kill();
        process.waitForFinished();
    }
}

void BM_Application(benchmark::State& state) {
    // A data folder whose saved state assigns the loop, as an import, to the screen.
    const std::filesystem::path data = *folder / "data";
    std::filesystem::create_directories(data / "Imports");
    std::filesystem::copy_file(loop(), data / "Imports" / "-1.mp4", std::filesystem::copy_options::overwrite_existing);
    PersistentState saved;
    saved.imports.push_back(Wallpaper(-1, "Loop", 100, 1920, 1080, 0, 10.0, "2025-01-01T00:00:00Z", 0, 0, false,
                                      false, "", "", "-1.mp4", "-1-poster.jpg"));
    const platform::X11Screens screens;
    for (const auto& screen : screens.screens()) saved.assignments[DesktopEngine::screenID(screen)] = "-1";
    StateRepository(data).save(saved);

    std::filesystem::create_directories(*folder / "home");
    std::filesystem::create_directories(*folder / "config");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SKYLOOM_DATA_DIR", QString::fromStdString(data.string()));
    environment.insert("HOME", QString::fromStdString((*folder / "home").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((*folder / "config").string()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    measure(state, VIVIDRA_APP_EXECUTABLE, {}, environment);
}

void BM_MpvCommand(benchmark::State& state) {
    measure(state, "mpv", test::mpvCommandArguments(loop()), QProcessEnvironment::systemEnvironment());
}

BENCHMARK(BM_Application)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MpvCommand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QGuiApplication>(argc, argv, vividra::folder);
}
