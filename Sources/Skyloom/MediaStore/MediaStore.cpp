// The media store's state, its executor and the road of an original.
#include "Skyloom/MediaStore/MediaStore.hpp"

#include <map>
#include <system_error>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/SerialExecutor.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace fs = std::filesystem;
using tasks::SerialExecutor;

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

    SerialExecutor executor;
    const Path dataRoot;
    const Path resourceRoot;
    // Touched only while holding the executor.
    std::optional<Path> libraryRoot;
    std::shared_ptr<const MediaManifest> manifest;  // replaced whole, so a road keeps the one it read
    std::map<std::string, Path> previewLeases;
    // Thread-safe on its own.
    AssetDownloader downloader;
};

namespace {

using State = MediaStore::State;
using Path = MediaStore::Path;

// Runs `operation(state, turn, token)` on a worker, holding the store's executor.
template <typename Operation>
auto onExecutor(std::shared_ptr<State> state, std::stop_token stop, Operation operation) {
    return tasks::runBlocking(std::move(stop), [state = std::move(state), operation = std::move(operation)](
                                                   std::stop_token token) mutable {
        return state->executor.run(
            [&](SerialExecutor::Turn& turn) { return operation(*state, turn, token); });
    });
}

bool itemExists(const Path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

const WallpaperAssets* entryFor(const MediaManifest* manifest, const std::string& id) {
    if (!manifest) return nullptr;
    const auto found = manifest->assets.find(id);
    return found == manifest->assets.end() ? nullptr : &found->second;
}

// The catalogue's file name of the wallpaper's original, when it is one plain name.
std::optional<std::string> catalogueName(const WallpaperAssets* entry) {
    if (!entry) return std::nullopt;
    std::string name = entry->original.filename();
    if (!MediaStore::isPlainFileName(name)) return std::nullopt;
    return name;
}

std::optional<Path> localOriginal(const State& state, const Wallpaper& wallpaper) {
    if (wallpaper.localFilename && MediaStore::isPlainFileName(*wallpaper.localFilename)) {
        const Path candidate = state.dataRoot / MediaStore::importsFolder / *wallpaper.localFilename;
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    const std::string id = wallpaper.id();
    const std::string fallback = id + ".mp4";
    if (const auto name = catalogueName(entryFor(state.manifest.get(), id))) {
        const Path candidate = state.dataRoot / MediaStore::downloadsFolder / *name;
        if (itemExists(candidate)) return candidate;
    }
    if (state.libraryRoot) {
        const Path candidate = *state.libraryRoot / MediaStore::libraryMediaFolder / fallback;
        if (itemExists(candidate)) return candidate;
    }
    for (const Path& candidate : {state.dataRoot / MediaStore::downloadsFolder / fallback,
                                  state.resourceRoot / MediaStore::seedFolder / fallback}) {
        if (itemExists(candidate)) return candidate;
    }
    return std::nullopt;
}

Path resolveOriginal(State& state, SerialExecutor::Turn& turn, const Wallpaper& wallpaper, bool download,
                     const MediaStore::Progress& progress, const std::stop_token& stop) {
    // The catalogue is read once: a replacement meanwhile does not reach this road.
    const std::shared_ptr<const MediaManifest> manifest = state.manifest;
    const WallpaperAssets* entry = entryFor(manifest.get(), wallpaper.id());
    const std::optional<std::string> name = catalogueName(entry);
    const std::optional<Path> local = localOriginal(state, wallpaper);

    if (!local) {
        if (wallpaper.localFilename) throw MediaFailure::missing(mediaFailureText::importMissing);
        if (!download) throw MediaFailure::missing(mediaFailureText::notDownloaded);
        if (!name) throw DeliveryError::unavailable();
        const MediaAsset& asset = entry->original;
        const Path destination = state.dataRoot / MediaStore::downloadsFolder / *name;
        const Url source = manifest->url(asset);
        const Path file =
            turn.await([&] { return state.downloader.fetch(asset, source, destination, progress, stop); });
        try {
            turn.await([&] { videoProbe::videoInfo(file); });
        } catch (...) {
            std::error_code ignored;
            fs::remove(file, ignored);
            state.downloader.forget(file);
            throw;
        }
        return file;
    }

    if (!name || local->filename() != *name) return *local;
    const MediaAsset& asset = entry->original;
    if (download) {
        const Url source = manifest->url(asset);
        return turn.await([&] { return state.downloader.fetch(asset, source, *local, progress, stop); });
    }
    if (state.downloader.isVerified(*local, asset)) return *local;
    MediaIntegrity::verify(*local, asset, stop);
    state.downloader.recordVerified(*local, asset);
    return *local;
}

}  // namespace

MediaStore::MediaStore(Path dataRoot, Path resourceRoot, std::optional<Path> libraryRoot,
                       AssetDownloader::Options downloaderOptions)
    : state_(std::make_shared<State>(std::move(dataRoot), std::move(resourceRoot), std::move(libraryRoot),
                                     std::move(downloaderOptions))) {}

MediaStore::~MediaStore() = default;

const MediaStore::Path& MediaStore::dataRoot() const { return state_->dataRoot; }
const MediaStore::Path& MediaStore::resourceRoot() const { return state_->resourceRoot; }

bool MediaStore::isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

QCoro::Task<std::optional<MediaStore::Path>> MediaStore::libraryRoot() const {
    return onExecutor(state_, {}, [](State& state, SerialExecutor::Turn&, std::stop_token) {
        return state.libraryRoot;
    });
}

QCoro::Task<std::optional<MediaManifest>> MediaStore::manifest() const {
    return onExecutor(state_, {}, [](State& state, SerialExecutor::Turn&, std::stop_token) {
        return state.manifest ? std::optional<MediaManifest>(*state.manifest) : std::nullopt;
    });
}

QCoro::Task<void> MediaStore::setLibrary(std::optional<Path> folder) {
    return onExecutor(state_, {}, [folder](State& state, SerialExecutor::Turn&, std::stop_token) {
        state.libraryRoot = folder;
    });
}

QCoro::Task<void> MediaStore::setManifest(MediaManifest manifest) {
    auto shared = std::make_shared<const MediaManifest>(std::move(manifest));
    return onExecutor(state_, {}, [shared](State& state, SerialExecutor::Turn&, std::stop_token) {
        state.manifest = shared;
    });
}

QCoro::Task<std::optional<MediaStore::Path>> MediaStore::localURL(Wallpaper wallpaper) const {
    return onExecutor(state_, {}, [wallpaper](State& state, SerialExecutor::Turn&, std::stop_token) {
        return localOriginal(state, wallpaper);
    });
}

QCoro::Task<MediaStore::Path> MediaStore::resolve(Wallpaper wallpaper, bool download, Progress progress,
                                                  std::stop_token stop) {
    if (!progress) progress = [](const DownloadProgress&) {};
    return tasks::runBlocking(stop, [state = state_, wallpaper, download, progress](std::stop_token token) {
        const ActiveSpan span = Diagnostics::begin(PerformanceSpan::originalResolve, wallpaper.id());
        std::optional<std::int64_t> bytes;
        try {
            Path file = state->executor.run([&](SerialExecutor::Turn& turn) {
                if (const auto* entry = entryFor(state->manifest.get(), wallpaper.id()))
                    bytes = entry->original.bytes;
                return resolveOriginal(*state, turn, wallpaper, download, progress, token);
            });
            span.end(true, bytes);
            return file;
        } catch (...) {
            span.end(false, bytes);
            throw;
        }
    });
}

QCoro::Task<VideoInfo> MediaStore::videoInfo(Path file, std::stop_token stop) {
    return tasks::runBlocking(std::move(stop), [file](std::stop_token) { return videoProbe::videoInfo(file); });
}

}  // namespace vividra
