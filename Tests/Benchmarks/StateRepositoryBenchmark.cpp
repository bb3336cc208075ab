// Cost of saving a large user state (10,000 favourites and history entries, 100
// playlists) and of its steps: encoding, the atomic write, and the read and decode of
// the current file that a save needs only when it did not write that file itself.
// Run by hand.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;

namespace {

// Builds 10,000 ids, 1000000 to 1009999, each put in favorites, favoriteHistory and history, and
// then 100 playlists of 50 ids each. Playlist 3, for example, holds 1000150 to 1000199, so the
// playlists reuse the first 5,000 ids.
PersistentState largeState() {
    PersistentState state;
    for (int index = 0; index < 10'000; ++index) {
        const std::string id = std::to_string(1'000'000 + index);
        state.favorites.insert(id);
        state.favoriteHistory.push_back(id);
        state.history.push_back(id);
    }
    for (int index = 0; index < 100; ++index) {
        std::vector<std::string> ids;
        for (int item = 0; item < 50; ++item) ids.push_back(std::to_string(1'000'000 + index * 50 + item));
        state.playlists.emplace_back(uuid::random(), "Playlist " + std::to_string(index), ids, 60.0, false);
    }
    return state;
}

void BM_Save(benchmark::State& benchmarkState) {
    test::TempDir data;
    const StateRepository repository(data.path());
    PersistentState state = largeState();
    // This untimed first save means that every timed save writes over a file this repository has
    // already written.
    repository.save(state);
    int counter = 0;
    for (auto _ : benchmarkState) {
        // Cycles dayMinute through 301 to 359 and then 300 (at counter 60), so each save carries a
        // state that differs from the one before it.
        state.settings.dayMinute = 300 + (++counter % 60);
        repository.save(state);
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& benchmarkState) {
    const PersistentState state = largeState();
    for (auto _ : benchmarkState) benchmark::DoNotOptimize(json::writePretty(state.toJson()));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_ReadAndDecode(benchmark::State& benchmarkState) {
    test::TempDir data;
    const StateRepository repository(data.path());
    // Saved once; every iteration reads and decodes this same unchanged file.
    repository.save(largeState());
    for (auto _ : benchmarkState)
        benchmark::DoNotOptimize(PersistentState::fromJson(json::parse(files::read(repository.file()))));
}
BENCHMARK(BM_ReadAndDecode)->Unit(benchmark::kMillisecond);

void BM_WriteAtomically(benchmark::State& benchmarkState) {
    test::TempDir data;
    const std::string bytes = json::writePretty(largeState().toJson());
    // Reports the encoded size, so that the write time can be read against it.
    benchmarkState.counters["bytes"] = static_cast<double>(bytes.size());
    // Writes the same bytes each round to a fixed path in the temporary folder, with no encoding
    // in the timed loop.
    for (auto _ : benchmarkState) files::writeAtomically(data / "state.json", bytes);
}
BENCHMARK(BM_WriteAtomically)->Unit(benchmark::kMillisecond);

}  // namespace
