// The media store's state, its executor and the road of an original.
#include "Skyloom/MediaStore/MediaStore.hpp"

#include <system_error>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/MediaStoreState.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace fs = std::filesystem;
using tasks::SerialExecutor;

namespace {

using State = MediaStore::State;
using Path = MediaStore::Path;
using mediaStore::itemExists;
using mediaStore::onExecutor;
using mediaStore::Turn;
using mediaStore::entryFor;

}  // namespace

// The result points into the manifest's map, so it stays valid only while that catalogue is alive.
// Callers that keep it also hold their own shared_ptr to the catalogue.
const WallpaperAssets* mediaStore::entryFor(const MediaManifest* manifest, const std::string& id) {
    if (!manifest) return nullptr;
    const auto found = manifest->assets.find(id);
    return found == manifest->assets.end() ? nullptr : &found->second;
}

namespace {

// The catalogue's file name of the wallpaper's original, when it is one plain name.
std::optional<std::string> catalogueName(const WallpaperAssets* entry) {
    // Gives none for a missing entry and for names such as "", ".." or "a/b.mp4". A returned name
    // can therefore be joined under "Downloads" without leaving that folder.
    if (!entry) return std::nullopt;
    std::string name = entry->original.filename();
    if (!MediaStore::isPlainFileName(name)) return std::nullopt;
    return name;
}

}  // namespace

// The first existing candidate wins. For id "42" the fallbacks are the library's "Media/42.mp4",
// then "Downloads/42.mp4", then "Seed/42.mp4".
std::optional<Path> mediaStore::localOriginal(const State& state, const Wallpaper& wallpaper) {
    // An import name that is not plain is skipped rather than refused, so the lookup goes on with
    // the catalogue and id names.
    if (wallpaper.localFilename && MediaStore::isPlainFileName(*wallpaper.localFilename)) {
        const Path candidate = state.dataRoot / MediaStore::importsFolder / *wallpaper.localFilename;
        std::error_code error;
        // is_regular_file follows links and needs a regular file. The later candidates only pass
        // itemExists, which also accepts a dangling link or a folder.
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

namespace {

// Runs on the store's executor. turn.await hands the executor to other operations while the
// download or the probe runs.
Path resolveOriginal(State& state, SerialExecutor::Turn& turn, const Wallpaper& wallpaper, bool download,
                     const MediaStore::Progress& progress, const std::stop_token& stop) {
    // The catalogue is read once: a replacement meanwhile does not reach this road.
    const std::shared_ptr<const MediaManifest> manifest = state.manifest;
    // entry points into the local copy `manifest`, so a setManifest during an await cannot free
    // it.
    const WallpaperAssets* entry = entryFor(manifest.get(), wallpaper.id());
    const std::optional<std::string> name = catalogueName(entry);
    const std::optional<Path> local = mediaStore::localOriginal(state, wallpaper);

    // With no local file, the checks run in order. A wallpaper naming an import reports the import
    // missing. Without download it is not downloaded, and without a usable catalogue name it is
    // unavailable. Only past all three is the original fetched into "Downloads".
    if (!local) {
        if (wallpaper.localFilename) throw MediaFailure::missing(mediaFailureText::importMissing);
        if (!download) throw MediaFailure::missing(mediaFailureText::notDownloaded);
        if (!name) throw DeliveryError::unavailable();
        // entry is non-null here, because name is only set when there is an entry.
        const MediaAsset& asset = entry->original;
        const Path destination = state.dataRoot / MediaStore::downloadsFolder / *name;
        const Url source = manifest->url(asset);
        const Path file =
            turn.await([&] { return state.downloader.fetch(asset, source, destination, progress, stop); });
        // If the probe rejects a fetched file, the file is removed and forgotten in the ledger
        // before the error (cancellation included) is rethrown. It is then neither found nor
        // vouched for on the next call.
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

    // Only file names are compared. A library or seed "42.mp4" is held to the catalogue when the
    // catalogue also names "42.mp4"; other local files return unchecked.
    if (!name || local->filename() != *name) return *local;
    const MediaAsset& asset = entry->original;
    if (download) {
        const Url source = manifest->url(asset);
        return turn.await([&] { return state.downloader.fetch(asset, source, *local, progress, stop); });
    }
    // Without download, the ledger's vouching avoids hashing. Otherwise verify throws on a
    // mismatch, and a pass is recorded so the next call takes the cheap path.
    if (state.downloader.isVerified(*local, asset)) return *local;
    MediaIntegrity::verify(*local, asset, stop);
    state.downloader.recordVerified(*local, asset);
    return *local;
}

}  // namespace

Path mediaStore::resolveMeasured(State& state, Turn& turn, const Wallpaper& wallpaper, bool download,
                                 const MediaStore::Progress& progress, const std::stop_token& stop) {
    const WallpaperAssets* entry = entryFor(state.manifest.get(), wallpaper.id());
    // Bytes come from the catalogue's size of the original, or none when the catalogue has no
    // entry for the id.
    const std::optional<std::int64_t> bytes = entry ? std::optional(entry->original.bytes) : std::nullopt;
    return Diagnostics::measure(PerformanceSpan::originalResolve, wallpaper.id(), bytes, [&] {
        return resolveOriginal(state, turn, wallpaper, download, progress, stop);
    });
}

bool mediaStore::itemExists(const Path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. A missing path
    // gives not_found without an error, and any other failure gives false.
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

MediaStore::MediaStore(Path dataRoot, Path resourceRoot, std::optional<Path> libraryRoot,
                       AssetDownloader::Options downloaderOptions)
    : state_(std::make_shared<State>(std::move(dataRoot), std::move(resourceRoot), std::move(libraryRoot),
                                     std::move(downloaderOptions))) {}

MediaStore::~MediaStore() = default;

const MediaStore::Path& MediaStore::dataRoot() const { return state_->dataRoot; }
const MediaStore::Path& MediaStore::resourceRoot() const { return state_->resourceRoot; }

// For example "42.mp4" passes and "../42.mp4" fails on its slash. The NUL check is needed because
// a std::string can carry an embedded NUL.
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
        // Returns a full copy of the catalogue, or none when no catalogue is loaded.
        return state.manifest ? std::optional<MediaManifest>(*state.manifest) : std::nullopt;
    });
}

QCoro::Task<void> MediaStore::setLibrary(std::optional<Path> folder) {
    return onExecutor(state_, {}, [folder](State& state, SerialExecutor::Turn&, std::stop_token) {
        state.libraryRoot = folder;
    });
}

QCoro::Task<void> MediaStore::setManifest(MediaManifest manifest) {
    // The catalogue is moved into a shared const object before submission. Readers that hold the
    // old shared_ptr keep the old catalogue intact.
    auto shared = std::make_shared<const MediaManifest>(std::move(manifest));
    return onExecutor(state_, {}, [shared](State& state, SerialExecutor::Turn&, std::stop_token) {
        // The replaced catalogue becomes previousManifest, and the earlier previousManifest is
        // dropped.
        state.previousManifest = std::exchange(state.manifest, shared);
        // The poster index of the catalogue replaced goes with it.
        state.posterIndex.clear();
        state.posterIndexOf.reset();
    });
}

QCoro::Task<std::optional<MediaStore::Path>> MediaStore::localURL(Wallpaper wallpaper) const {
    return onExecutor(state_, {}, [wallpaper](State& state, SerialExecutor::Turn&, std::stop_token) {
        return mediaStore::localOriginal(state, wallpaper);
    });
}

QCoro::Task<MediaStore::Path> MediaStore::resolve(Wallpaper wallpaper, bool download, Progress progress,
                                                  std::stop_token stop) {
    // An empty progress becomes a no-op, so the downloader is always handed a callable.
    if (!progress) progress = [](const DownloadProgress&) {};
    return onExecutor(state_, std::move(stop), [wallpaper, download, progress](State& state, Turn& turn,
                                                                               std::stop_token token) {
        return mediaStore::resolveMeasured(state, turn, wallpaper, download, progress, token);
    });
}

QCoro::Task<MediaStore::Path> MediaStore::fetch(MediaAsset asset, Url url, Path destination, Progress progress,
                                                std::stop_token stop) {
    // Runs on a worker outside the executor. The lambda holds its own shared_ptr to the state, so
    // the state outlives the store while the fetch runs.
    return tasks::runBlocking(std::move(stop), [state = state_, asset = std::move(asset), url = std::move(url),
                                                destination = std::move(destination),
                                                progress = std::move(progress)](std::stop_token token) {
        return state->downloader.fetch(asset, url, destination, progress, token);
    });
}

QCoro::Task<bool> MediaStore::isVerified(Path file, MediaAsset asset) const {
    // No stop token is passed, so this check cannot be cancelled.
    return tasks::runBlocking({}, [state = state_, file = std::move(file), asset = std::move(asset)](std::stop_token) {
        return state->downloader.isVerified(file, asset);
    });
}

QCoro::Task<VideoInfo> MediaStore::videoInfo(Path file, std::stop_token stop) {
    return tasks::runBlocking(std::move(stop), [file](std::stop_token) { return videoProbe::videoInfo(file); });
}

}  // namespace vividra
