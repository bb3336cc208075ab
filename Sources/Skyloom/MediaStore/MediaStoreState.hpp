#pragma once
// Inside the media store: the state its operations share and the way an operation runs
// on a worker holding the store's executor. Included by the store's own sources only.

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include "Platform/FileSystem/FileDescriptor.hpp"
#include "Skyloom/Concurrency/SerialExecutor.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"

namespace vividra {

// Everything the operations touch. Workers hold it through a shared pointer, so that an
// operation still ending after its task was cancelled never outlives what it uses.
struct MediaStore::State {
    State(Path data, Path resources, std::optional<Path> library, AssetDownloader::Options downloaderOptions)
        : dataRoot(std::move(data)),
          resourceRoot(std::move(resources)),
          libraryRoot(std::move(library)),
          downloader(dataRoot / ledgerName, std::move(downloaderOptions)) {
        if (auto loaded = MediaManifest::load(resourceRoot, dataRoot))
            manifest = std::make_shared<const MediaManifest>(std::move(*loaded));
    }

    tasks::SerialExecutor executor;
    const Path dataRoot;
    const Path resourceRoot;
    // Touched only while holding the executor.
    std::optional<Path> libraryRoot;
    std::shared_ptr<const MediaManifest> manifest;  // replaced whole, so a road keeps the one it read
    std::shared_ptr<const MediaManifest> previousManifest;  // the one `manifest` replaced last
    std::map<std::string, Path> previewLeases;      // lease UUID -> cached preview in use
    platform::FileDescriptor importsLock;           // shared lock on importsLockName, once taken
    // The poster assets of `posterIndexOf` by the text of their URL (the first entry in
    // the catalogue's order), made on the first poster fetch after the catalogue changed.
    std::shared_ptr<const MediaManifest> posterIndexOf;
    std::unordered_map<std::string, const MediaAsset*> posterIndex;
    // Thread-safe on its own.
    AssetDownloader downloader;
};

namespace mediaStore {

using Turn = tasks::SerialExecutor::Turn;

// The state with a place in its executor's queue, drawn by the submitting thread; the
// place goes before the state does.
struct QueuedState {
    std::shared_ptr<MediaStore::State> state;
    tasks::SerialExecutor::Ticket ticket;
};

// Runs `operation(state, turn, token)` on a worker, holding the store's executor;
// operations are admitted in the order they were submitted.
template <typename Operation>
auto onExecutor(std::shared_ptr<MediaStore::State> state, std::stop_token stop, Operation operation) {
    auto ticket = state->executor.reserve();
    auto queued = std::make_shared<QueuedState>(QueuedState{std::move(state), std::move(ticket)});
    return tasks::runBlocking(std::move(stop), [queued = std::move(queued), operation = std::move(operation)](
                                                   std::stop_token token) mutable {
        MediaStore::State& state = *queued->state;
        return state.executor.run(std::move(queued->ticket), [&](Turn& turn) { return operation(state, turn, token); });
    });
}

// The catalogue's entry of a wallpaper id; null without a catalogue or an entry.
const WallpaperAssets* entryFor(const MediaManifest* manifest, const std::string& id);

// The existing local original (MediaStore::localURL), holding the executor.
std::optional<MediaStore::Path> localOriginal(const MediaStore::State& state, const Wallpaper& wallpaper);

// The road of an original in the span "original.resolve", holding the executor
// (MediaStore::resolve); lets go of it while the downloader and the probe work.
MediaStore::Path resolveMeasured(MediaStore::State& state, Turn& turn, const Wallpaper& wallpaper, bool download,
                                 const MediaStore::Progress& progress, const std::stop_token& stop);

// Whether an item (of any kind, a dangling link included) is at `path`.
bool itemExists(const MediaStore::Path& path);

}  // namespace mediaStore
}  // namespace vividra
