// The benchmark mode's "delivery.first_byte" figure against the curl command's
// time_starttransfer for the same 30 files (24 posters, 6 previews) from the same loopback
// HTTPS server, test authority trusted, in the same run: median of each and their ratio.
// (The curl case needs a `curl` on PATH; it is not a project dependency.)
//     build/release/Tests/Benchmarks/FirstByteBenchmark
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/Time/ContinuousClock.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Delivery/HTTPFirstByte.hpp"

extern char** environ;

using namespace vividra;

namespace {

struct Subject {
    test::TempDir folder;
    test::TestCertificates certificates{folder.path()};
    test::LoopbackServer server{certificates};
    std::vector<std::string> paths;

    Subject() {
        for (int i = 0; i < 30; ++i) {
            const bool preview = i >= 24;
            const std::string path = preview ? "/assets/preview-" + std::to_string(i) + ".mp4"
                                             : "/assets/poster-" + std::to_string(i) + ".jpg";
            server.serve(path, {.body = std::string(preview ? 2'000'000 : 200'000, static_cast<char>('a' + i % 26))});
            paths.push_back(path);
        }
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() + 1) / 2 - 1];
}

// curl's time_starttransfer for one file, in seconds; negative when curl fails.
double curlFirstByte(const Subject& s, const std::string& path) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    std::vector<std::string> arguments = {"curl", "--silent", "--output", "/dev/null", "--cacert",
                                          s.certificates.authorityFile().string(), "--write-out",
                                          "%{time_starttransfer}", s.server.url(path).string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::stod(out);
}

void FirstByteAgainstCurl(benchmark::State& state) {
    static Subject s;
    std::vector<double> ours;
    std::vector<double> curls;
    for (auto _ : state) {
        // As the delivery measurement does: one session, one request at a time, the clock from
        // the prepared request to the first byte.
        FirstByteSession session(s.certificates.authorityFile());
        for (const std::string& path : s.paths) {
            const Url url = s.server.url(path);
            const auto start = platform::ContinuousClock::now();
            session.get(url, {{"User-Agent", "Vividra benchmark"}});
            ours.push_back(std::chrono::duration<double>(platform::ContinuousClock::now() - start).count());
        }
        for (const std::string& path : s.paths) {
            const double seconds = curlFirstByte(s, path);
            if (seconds < 0) {
                state.SkipWithError("curl failed or is missing");
                return;
            }
            curls.push_back(seconds);
        }
    }
    s.server.release();
    state.counters["ours_median_ms"] = median(ours) * 1000;
    state.counters["curl_median_ms"] = median(curls) * 1000;
    state.counters["ratio"] = median(ours) / median(curls);
}

BENCHMARK(FirstByteAgainstCurl)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
