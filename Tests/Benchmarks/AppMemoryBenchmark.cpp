// Resident memory and CPU of the whole application (its helper processes included) on a
// private Xvfb display with a window manager, in four states, beside the `mpv` command
// looping the same 1920×1080 30 fps H.264 file into a window of the same display:
//   open     the loop playing on the desktop (restored at launch), the main window open on Home;
//   closed   the same run after the window was closed with Ctrl+W;
//   mpv      `mpv --vo=x11` alone on the loop;
//   idle     no wallpaper, the main window closed.
// Two rounds, interleaved (open, closed, mpv, idle, then again; the second round's open
// window is reopened by a second launch, as the user does); each figure is the median of
// the resident memory sampled once a second over 12 s after the state settled (with its
// anonymous, file and shared parts), and the CPU of those 12 s, with the load average
// beside it. Run by hand (the bundle must be built;
// VIVIDRA_BENCHMARK_APP names another build's executable to measure instead):
//     build/release/Tests/Benchmarks/AppMemoryBenchmark
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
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

QString application() {
    const QString given = qEnvironmentVariable("VIVIDRA_BENCHMARK_APP");
    return given.isEmpty() ? QStringLiteral(VIVIDRA_APP_EXECUTABLE) : given;
}

std::string procFile(qint64 pid, const char* name) {
    try {
        return platform::files::read("/proc/" + std::to_string(pid) + "/" + name, 1 << 20);
    } catch (const std::exception&) {
        return {};
    }
}

// `pid` and every process below it.
std::vector<qint64> processTree(qint64 pid) {
    std::vector<qint64> tree{pid};
    std::vector<std::pair<qint64, qint64>> parents;  // (pid, parent)
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const std::string stat = procFile(std::stoll(name), "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        qint64 parent = 0;
        fields >> state >> parent;
        parents.emplace_back(std::stoll(name), parent);
    }
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (const auto& [child, parent] : parents)
            if (parent == tree[at]) tree.push_back(child);
    }
    return tree;
}

// A "kB" line of /proc/<pid>/status in MiB; 0 once the process is gone.
double statusMiB(qint64 pid, const std::string& field) {
    const std::string status = procFile(pid, "status");
    const auto at = status.find(field + ":");
    return at == std::string::npos ? 0.0 : std::stod(status.substr(at + field.size() + 1)) / 1024.0;
}

// User and system CPU time in clock ticks.
long long cpuTicks(qint64 pid) {
    const std::string stat = procFile(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;  // fields 3 to 13
    long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

double loadAverage() {
    try {
        return std::stod(platform::files::read("/proc/loadavg", 4096));
    } catch (const std::exception&) {
        return 0.0;
    }
}

// Resident memory by kind: private memory the process wrote (anonymous), pages of
// files it mapped (libraries; clean, shared with the page cache and dropped by the
// kernel under pressure) and shared memory (the X images).
struct Resident {
    double anonymous = 0;
    double file = 0;
    double shared = 0;
    double total() const { return anonymous + file + shared; }
    Resident& operator+=(const Resident& other) {
        anonymous += other.anonymous;
        file += other.file;
        shared += other.shared;
        return *this;
    }
};

Resident resident(qint64 pid) {
    return {statusMiB(pid, "RssAnon"), statusMiB(pid, "RssFile"), statusMiB(pid, "RssShmem")};
}

struct Usage {
    Resident resident;      // the sample with the median total over the window
    double cpuPercent = 0;   // of one core
    double load = 0;         // one-minute load average at the end
};

// The usage of `pid` and its descendants over 12 s.
Usage sample(qint64 pid) {
    const auto ticks = [&] {
        long long total = 0;
        for (const qint64 process : processTree(pid)) total += cpuTicks(process);
        return total;
    };
    const long long before = ticks();
    const auto start = std::chrono::steady_clock::now();
    std::vector<Resident> samples;
    for (int i = 0; i < 12; ++i) {
        Resident total;
        for (const qint64 process : processTree(pid)) total += resident(process);
        samples.push_back(total);
        std::this_thread::sleep_for(1s);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(samples.begin(), samples.end(),
              [](const Resident& a, const Resident& b) { return a.total() < b.total(); });
    Usage usage;
    usage.resident = samples[samples.size() / 2];
    usage.cpuPercent = 100.0 * double(ticks() - before) / double(::sysconf(_SC_CLK_TCK)) / seconds;
    usage.load = loadAverage();
    return usage;
}

// xdotool with `arguments`, stopped after 10 s (a window that never takes the focus keeps
// `windowactivate --sync` waiting for ever); true when it ran and succeeded.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool mainWindowShown() { return xdotool({"search", "--onlyvisible", "--name", "^Vividra$"}); }

// Ctrl+W on the main window, through the window manager and the keyboard as a user does;
// true once no main window shows. A key that closed nothing (about one try in six on Xvfb
// with openbox) is typed again, up to three times, so that no state is measured with the
// window open. The keys are released afterwards whatever happened: a Ctrl left down (as
// `--clearmodifiers` can leave it) would turn the next window's keys into shortcuts, and
// Ctrl+W also quits the reference player.
bool closeMainWindow() {
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        if (xdotool({"search", "--onlyvisible", "--name", "^Vividra$", "windowactivate", "--sync", "%1", "key",
                     "ctrl+w"})) {
            for (int wait = 0; wait < 50 && !closed; ++wait) {
                closed = !mainWindowShown();
                if (!closed) std::this_thread::sleep_for(100ms);
            }
        }
        xdotool({"keyup", "Control_L", "Control_R", "w"});
    }
    return closed;
}

// A data folder whose saved state has seen the welcome and, with `playing`, assigns the
// loop, as an import, to every screen.
std::filesystem::path dataFolder(const std::string& name, bool playing) {
    const std::filesystem::path data = *folder / name;
    std::filesystem::create_directories(data / "Imports");
    PersistentState saved;
    saved.hasSeenWelcome = true;
    if (playing) {
        std::filesystem::copy_file(loop(), data / "Imports" / "-1.mp4",
                                   std::filesystem::copy_options::overwrite_existing);
        saved.imports.push_back(Wallpaper(-1, "Loop", 100, 1920, 1080, 0, 10.0, "2025-01-01T00:00:00Z", 0, 0, false,
                                          false, "", "", "-1.mp4", "-1-poster.jpg"));
        const platform::X11Screens screens;
        for (const auto& screen : screens.screens()) saved.assignments[DesktopEngine::screenID(screen)] = "-1";
    }
    StateRepository(data).save(saved);
    return data;
}

QProcessEnvironment applicationEnvironment(const std::filesystem::path& data) {
    std::filesystem::create_directories(*folder / "home");
    std::filesystem::create_directories(*folder / "config");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SKYLOOM_DATA_DIR", QString::fromStdString(data.string()));
    environment.insert("HOME", QString::fromStdString((*folder / "home").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((*folder / "config").string()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

class Running {
public:
    Running(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, arguments);
        started_ = process_.waitForStarted(10'000);
    }
    ~Running() {
        process_.terminate();
        if (!process_.waitForFinished(10'000)) process_.kill();
        process_.waitForFinished();
    }
    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    bool started_ = false;
};

void record(benchmark::State& state, const std::string& name, int round, const Usage& usage) {
    const std::string suffix = "_" + std::to_string(round);
    state.counters[name + "_MiB" + suffix] = usage.resident.total();
    state.counters[name + "_anonymous_MiB" + suffix] = usage.resident.anonymous;
    state.counters[name + "_cpu" + suffix] = usage.cpuPercent;
    std::printf("round %d  %-8s resident %6.1f MiB (anonymous %6.1f, files %6.1f, shared %5.1f)   CPU %6.1f %%   load %5.1f\n",
                round, name.c_str(), usage.resident.total(), usage.resident.anonymous, usage.resident.file,
                usage.resident.shared, usage.cpuPercent, usage.load);
    std::fflush(stdout);
}

void BM_FourStates(benchmark::State& state) {
    const QProcessEnvironment playing = applicationEnvironment(dataFolder("playing", true));
    const QProcessEnvironment idle = applicationEnvironment(dataFolder("idle", false));
    for (auto _ : state) {
        for (int round = 1; round <= 2; ++round) {
            {
                const Running app(application(), {}, playing);
                if (!app.started()) return state.SkipWithError("cannot start the application");
                std::this_thread::sleep_for(10s);
                record(state, "open", round, sample(app.pid()));
                if (!closeMainWindow()) return state.SkipWithError("cannot close the main window");
                std::this_thread::sleep_for(5s);
                record(state, "closed", round, sample(app.pid()));
                // Reopened by a second launch and closed again: what it holds then.
                QProcess second;
                second.setProcessEnvironment(playing);
                second.start(application(), {});
                second.waitForFinished(30'000);
                std::this_thread::sleep_for(5s);
                if (!closeMainWindow()) return state.SkipWithError("cannot close the reopened main window");
                std::this_thread::sleep_for(5s);
                record(state, "reclosed", round, sample(app.pid()));
            }
            {
                const Running mpv("mpv", test::mpvCommandArguments(loop()), QProcessEnvironment::systemEnvironment());
                if (!mpv.started()) return state.SkipWithError("cannot start mpv");
                std::this_thread::sleep_for(10s);
                record(state, "mpv", round, sample(mpv.pid()));
            }
            {
                const Running app(application(), {}, idle);
                if (!app.started()) return state.SkipWithError("cannot start the application");
                std::this_thread::sleep_for(10s);
                if (!closeMainWindow()) return state.SkipWithError("cannot close the main window");
                std::this_thread::sleep_for(5s);
                record(state, "idle", round, sample(app.pid()));
            }
        }
    }
}

BENCHMARK(BM_FourStates)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vividra

int main(int argc, char** argv) {
    return vividra::test::runOnVirtualDisplay<QGuiApplication>(argc, argv, vividra::folder);
}
