// Throughput of one 512 MiB download over loopback HTTP into a staging file, against
// the curl command-line tool fetching the same file from the same server into the same
// folder (that case is skipped when no `curl` is on PATH; it is not a project dependency).
//     build/release/Tests/Benchmarks/HTTPFileTransferBenchmark
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"

extern char** environ;

using namespace vividra;

namespace {

// 512 shifted left by 20 is 536,870,912 bytes, the served body's size and the per-iteration byte
// count.
constexpr std::int64_t fileSize = std::int64_t{512} << 20;

struct Subject {
    test::LoopbackServer server;
    test::TempDir folder;
    // Declared after folder, so folder already exists when this path is built from it.
    std::filesystem::path destination = folder / "original.mp4";

    Subject() {
        std::string body(static_cast<std::size_t>(fileSize), '\0');
        // An xorshift generator fills the body 8 bytes at a time from the state's low to high
        // bytes, so the body is not one repeated byte; the size divides by 8, so i + j stays in
        // range.
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (std::size_t i = 0; i < body.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (std::size_t j = 0; j < 8; ++j) body[i + j] = static_cast<char>(state >> (8 * j));
        }
        server.serve("/original.mp4", {.body = std::move(body)});
    }
};

Subject& subject() {
    // Built on first call and shared by both benchmarks, so the 512 MiB body is generated once per
    // run.
    static Subject made;
    return made;
}

void HTTPFileTransferLoopback(benchmark::State& state) {
    auto& s = subject();
    // bytes matches the served body's size.
    const MediaAsset asset{.path = "assets/" + std::string(64, 'a') + ".mp4", .bytes = fileSize, .sha256 = std::string(64, 'a')};
    for (auto _ : state) {
        const auto staged = HTTPFileTransfer::transfer(s.server.url("/original.mp4"), asset, s.destination, nullptr);
        // Removing the staged file is kept out of the timing, so only the download is measured.
        state.PauseTiming();
        std::filesystem::remove(staged);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void CurlCommandLoopback(benchmark::State& state) {
    auto& s = subject();
    const std::string url = s.server.url("/original.mp4").string();
    const std::string output = (s.folder / "curl.out").string();
    // With --fail an HTTP error status makes curl exit nonzero, which the status check below turns
    // into a skip.
    std::vector<std::string> arguments = {"curl", "--silent", "--fail", "--output", output, url};
    std::vector<char*> argv;
    // The pointers refer into arguments, which outlives every spawn in the loop.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("no curl command");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

// Real time is used because curl's work happens in a child process, whose CPU time this process's
// clock would not count.
BENCHMARK(HTTPFileTransferLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(CurlCommandLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
