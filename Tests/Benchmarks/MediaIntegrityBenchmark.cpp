// Throughput of the SHA-256 check of one downloaded file (256 MiB, read from the page
// cache after the first pass). To compare with coreutils on the same file:
//     head -c 256M /dev/urandom > /tmp/verify.bin && sha256sum /tmp/verify.bin
//     VIVIDRA_VERIFY_FILE=/tmp/verify.bin build/release/Tests/Benchmarks/MediaIntegrityBenchmark
// Without VIVIDRA_VERIFY_FILE a file of 256 MiB is generated in a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

using namespace vividra;

namespace {

struct Subject {
    std::unique_ptr<test::TempDir> folder;
    std::filesystem::path file;
    MediaAsset asset;
};

const Subject& subject() {
    static const Subject made = [] {
        Subject result;
        if (const char* given = std::getenv("VIVIDRA_VERIFY_FILE")) {
            result.file = given;
        } else {
            result.folder = std::make_unique<test::TempDir>();
            std::string content(std::size_t{256} << 20, '\0');
            std::uint64_t state = 0x9E3779B97F4A7C15ULL;
            for (char& byte : content) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<char>(state);
            }
            result.file = result.folder->write("original.mp4", content);
        }
        result.asset = test::assetFor(files::read(result.file));
        return result;
    }();
    return made;
}

void BM_Verify(benchmark::State& state) {
    const Subject& s = subject();
    for (auto _ : state) MediaIntegrity::verify(s.file, s.asset);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.asset.bytes);
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
