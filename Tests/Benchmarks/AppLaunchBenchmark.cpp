// Launching the application from its bundle, as a user does, on a private 1920×1080 Xvfb
// display with a window manager, with the shipped collection and a fresh data folder each
// time, span logging on. Reports "app.launch" (to the first window) against its 1.5 s
// budget with the wall time from starting the process to that line and to the home page's
// first hero frame (p50/p95 of 20 launches), with empty caches (the first launch ever) and
// with caches kept from an earlier launch; the same start through `scripts/run` once the
// build is current (what its build check adds); then resident memory once the hero plays
// beside the same after every page was visited through the main menu's keys (typed with
// xdotool). Run by hand (the load of the machine beside the figures; VIVIDRA_BENCHMARK_APP
// names another build's executable to launch instead, for a before-and-after in one run):
//     build/release/Tests/Benchmarks/AppLaunchBenchmark
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <optional>
#include <utility>
#include <regex>
#include <string>
#include <vector>

#include "Support/App/EventLoop.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

const QString kExecutable = [] {
    const QString given = qEnvironmentVariable("VIVIDRA_BENCHMARK_APP");
    return given.isEmpty() ? QStringLiteral(VIVIDRA_BUNDLE_DIR "/Contents/MacOS/Vividra") : given;
}();
// The source tree's launcher: it builds what changed, then starts the bundle's executable.
const QString kRunScript = QStringLiteral(VIVIDRA_SOURCE_DIR "/scripts/run");

// Nearest rank, as the application's own statistics.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values.at(std::max<std::size_t>(rank, 1) - 1);
}

// One launch of the bundle's executable on a fresh home and data folder, its standard
// error collected; ended by SIGTERM when it goes.
class Launch {
public:
    // `caches`: the cache folder (XDG_CACHE_HOME) to use, kept by the caller; none gives
    // the launch an empty one of its own, as on the first launch ever.
    explicit Launch(const QString& program = kExecutable, std::optional<std::filesystem::path> caches = {}) {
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
        set("XDG_CACHE_HOME", caches.value_or(home / "cache"));
        set("SKYLOOM_DATA_DIR", home / "data");
        environment.insert("SKYLOOM_PERF_LOG", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        application.setProcessEnvironment(environment);
        QObject::connect(&application, &QProcess::readyReadStandardError,
                         [this] { log += application.readAllStandardError().toStdString(); });
        wall.start();
        application.start(program, {});
    }
    ~Launch() {
        ::kill(static_cast<pid_t>(application.processId()), SIGTERM);
        application.waitForFinished(30'000);
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // The first logged span of `name` that succeeded, in milliseconds, and the wall time
    // from the start to the moment it was read; none within `limit`.
    std::optional<std::pair<double, double>> span(const std::string& name, std::chrono::seconds limit) {
        const std::regex line(std::regex_replace(name, std::regex(R"(\.)"), R"(\.)") + R"( ([0-9.]+)ms ok)");
        std::smatch match;
        if (!test::runUntil([&] { return std::regex_search(log, match, line); }, limit)) return std::nullopt;
        return std::pair(std::stod(match[1]), static_cast<double>(wall.nsecsElapsed()) / 1e6);
    }
    double residentMiB() const {
        try {
            const std::string status = platform::files::read(
                "/proc/" + std::to_string(application.processId()) + "/status", 1 << 20);
            const auto at = status.find("VmRSS:");
            return at == std::string::npos ? 0.0 : std::stod(status.substr(at + 6)) / 1024.0;
        } catch (const std::exception&) {
            return 0.0;
        }
    }

    test::TempDir home;
    QProcess application;
    std::string log;
    QElapsedTimer wall;
};

// Keys for the focused window, as a user types them (xdotool).
bool press(const QStringList& keys) {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
    arguments << keys;
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Runs the event loop for a while (the application draws meanwhile).
void wait(std::chrono::milliseconds span) {
    test::runUntil([] { return false; }, span);
}

// "app.launch" to the first window, and the wall time from starting the process to the
// first frame of the home page's hero ("preview.first_frame", whose span is the hero's
// own load).
void BM_LaunchToFirstWindowAndHeroFrame(benchmark::State& state) {
    std::vector<double> spans;
    std::vector<double> walls;
    std::vector<double> heroWalls;
    std::vector<double> heroSpans;
    int failed = 0;
    for (auto _ : state) {
        Launch launch;
        const auto window = launch.span("app.launch", std::chrono::seconds(60));
        const auto hero = window ? launch.span("preview.first_frame", std::chrono::seconds(60)) : std::nullopt;
        if (!window || !hero) {
            ++failed;
            continue;
        }
        spans.push_back(window->first);
        walls.push_back(window->second);
        heroSpans.push_back(hero->first);
        heroWalls.push_back(hero->second);
    }
    if (spans.empty()) {
        state.SkipWithError("no launch logged its span and a hero frame");
        return;
    }
    state.counters["median_ms"] = percentile(spans, 0.5);
    state.counters["p95_ms"] = percentile(spans, 0.95);
    state.counters["budget_ms"] = budgetSeconds(PerformanceSpan::appLaunch).value_or(0) * 1000;
    state.counters["wall_median_ms"] = percentile(walls, 0.5);
    state.counters["wall_p95_ms"] = percentile(walls, 0.95);
    state.counters["hero_wall_median_ms"] = percentile(heroWalls, 0.5);
    state.counters["hero_wall_p95_ms"] = percentile(heroWalls, 0.95);
    state.counters["hero_span_median_ms"] = percentile(heroSpans, 0.5);
    state.counters["hero_span_p95_ms"] = percentile(heroSpans, 0.95);
    state.counters["failed"] = failed;
}
BENCHMARK(BM_LaunchToFirstWindowAndHeroFrame)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same as a returning user launches: the data folder fresh, but the caches that the
// first launch ever fills (GStreamer's plugin registry, Mesa's and Qt's shader caches)
// kept from one launch before the measured ones.
void BM_LaunchWithWarmCaches(benchmark::State& state) {
    const test::TempDir caches;
    {
        Launch first(kExecutable, caches.path());
        first.span("preview.first_frame", std::chrono::seconds(60));
    }
    std::vector<double> walls;
    std::vector<double> heroWalls;
    for (auto _ : state) {
        Launch launch(kExecutable, caches.path());
        const auto window = launch.span("app.launch", std::chrono::seconds(60));
        const auto hero = window ? launch.span("preview.first_frame", std::chrono::seconds(60)) : std::nullopt;
        if (!window || !hero) continue;
        walls.push_back(window->second);
        heroWalls.push_back(hero->second);
    }
    if (walls.empty()) {
        state.SkipWithError("no launch logged its first window and a hero frame");
        return;
    }
    state.counters["wall_median_ms"] = percentile(walls, 0.5);
    state.counters["wall_p95_ms"] = percentile(walls, 0.95);
    state.counters["hero_wall_median_ms"] = percentile(heroWalls, 0.5);
    state.counters["hero_wall_p95_ms"] = percentile(heroWalls, 0.95);
}
BENCHMARK(BM_LaunchWithWarmCaches)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wall time from starting `scripts/run` to the first window, when the build is
// current (one run first makes it so), beside starting the executable directly.
void BM_LaunchThroughRunScript(benchmark::State& state) {
    {
        Launch first(kRunScript);
        if (!first.span("app.launch", std::chrono::seconds(600))) {
            state.SkipWithError("scripts/run did not start the application");
            return;
        }
    }
    std::vector<double> walls;
    for (auto _ : state) {
        Launch launch(kRunScript);
        if (const auto window = launch.span("app.launch", std::chrono::seconds(60))) walls.push_back(window->second);
    }
    if (walls.empty()) {
        state.SkipWithError("no launch through scripts/run logged its first window");
        return;
    }
    state.counters["wall_median_ms"] = percentile(walls, 0.5);
    state.counters["wall_p95_ms"] = percentile(walls, 0.95);
}
BENCHMARK(BM_LaunchThroughRunScript)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory once the hero plays, beside the same launch after visiting every page:
// Explore, Library, the search panel with a text, the first result's detail page (its
// original playing), then Home again, through the main menu's keys (xdotool).
void BM_ResidentAfterEveryPage(benchmark::State& state) {
    std::vector<double> atHero;
    std::vector<double> afterPages;
    for (auto _ : state) {
        Launch launch;
        if (!launch.span("preview.first_frame", std::chrono::seconds(60))) continue;
        wait(std::chrono::seconds(3));
        atHero.push_back(launch.residentMiB());
        bool typed = press({"ctrl+2"});
        wait(std::chrono::seconds(3));
        typed = typed && press({"ctrl+3"});
        wait(std::chrono::seconds(3));
        typed = typed && press({"ctrl+f", "a"});
        wait(std::chrono::seconds(3));
        typed = typed && press({"Return"});
        wait(std::chrono::seconds(5));
        typed = typed && press({"Escape", "Escape", "ctrl+1"});
        wait(std::chrono::seconds(5));
        if (!typed) {
            state.SkipWithError("xdotool could not type into the window");
            return;
        }
        afterPages.push_back(launch.residentMiB());
    }
    if (afterPages.empty()) {
        state.SkipWithError("no launch showed its hero");
        return;
    }
    state.counters["at_hero_MiB"] = percentile(atHero, 0.5);
    state.counters["after_pages_MiB"] = percentile(afterPages, 0.5);
    state.counters["after_pages_max_MiB"] = percentile(afterPages, 1.0);
}
BENCHMARK(BM_ResidentAfterEveryPage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    test::VirtualDisplay display(1920, 1080);
    QCoreApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
