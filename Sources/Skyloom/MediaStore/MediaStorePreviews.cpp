// What a browsing player plays (the original, a local preview or a stream), the leases
// on cached previews, the trimming of the preview cache and the preview inventory.
#include <algorithm>
#include <limits>
#include <system_error>

#include <sys/stat.h>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/MediaStore/MediaStoreState.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace fs = std::filesystem;
using Path = MediaStore::Path;
using State = MediaStore::State;
using mediaStore::Turn;
using mediaStore::entryFor;

namespace {

MediaStore::Playback resolvePlaybackURL(State& state, Turn& turn, const Wallpaper& wallpaper, bool original,
                                        const std::string& lease, const std::stop_token& stop) {
    const auto resolveOriginal = [&](bool download) -> MediaStore::Playback {
        return mediaStore::resolveMeasured(state, turn, wallpaper, download, [](const DownloadProgress&) {}, stop);
    };
    state.previewLeases.erase(lease);
    if (wallpaper.localFilename) return resolveOriginal(true);

    const std::string id = wallpaper.id();
    const std::shared_ptr<const MediaManifest> manifest = state.manifest;
    const WallpaperAssets* entry = entryFor(manifest.get(), id);
    if (original) {
        if (mediaStore::localOriginal(state, wallpaper)) return resolveOriginal(false);
        if (entry) return manifest->url(entry->original);
        return resolveOriginal(true);
    }
    if (state.libraryRoot) {
        const Path preview = *state.libraryRoot / MediaStore::libraryPreviewsFolder / (id + ".mp4");
        if (mediaStore::itemExists(preview)) return preview;
    }
    if (entry && entry->preview && MediaStore::isPlainFileName(entry->preview->filename())) {
        const MediaAsset& asset = *entry->preview;
        const Path candidate = state.dataRoot / MediaStore::previewCacheFolder / asset.filename();
        // The lease is taken before the check lets go of the executor, so a trim that runs
        // meanwhile keeps the file; it is dropped again when the file is not usable.
        state.previewLeases[lease] = candidate;
        const bool verified = turn.await([&] { return state.downloader.isVerified(candidate, asset); });
        if (verified) return candidate;
        if (const auto found = state.previewLeases.find(lease);
            found != state.previewLeases.end() && found->second == candidate) {
            state.previewLeases.erase(found);
        }
        if (mediaStore::localOriginal(state, wallpaper)) return resolveOriginal(false);
        return manifest->url(asset);
    }
    return resolveOriginal(true);
}

struct CachedFile {
    Path path;
    std::int64_t bytes = 0;
    // The modification time in nanoseconds; the earliest of all when it cannot be read.
    std::int64_t modified = std::numeric_limits<std::int64_t>::min();
};

// The folder's files with one of `extensions` (exact), oldest first (stable), with sizes
// and dates; a folder that cannot be listed has none.
std::vector<CachedFile> oldestFirst(const Path& folder, std::initializer_list<std::string_view> extensions) {
    std::vector<CachedFile> files;
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    for (; !error && iterator != fs::directory_iterator(); iterator.increment(error)) {
        const fs::directory_entry& entry = *iterator;
        const std::string extension = entry.path().extension().string();
        if (extension.empty() || std::ranges::find(extensions, std::string_view(extension).substr(1)) ==
                                     extensions.end())
            continue;
        CachedFile file{entry.path()};
        // Size and date from one look at the file (a cache holds thousands).
        struct stat status {};
        if (::stat(file.path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            file.bytes = static_cast<std::int64_t>(status.st_size);
            file.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        }
        files.push_back(std::move(file));
    }
    std::ranges::stable_sort(files, [](const CachedFile& a, const CachedFile& b) { return a.modified < b.modified; });
    return files;
}

std::int64_t totalOf(const std::vector<CachedFile>& files) {
    std::int64_t total = 0;
    for (const CachedFile& file : files) total += file.bytes;
    return total;
}

// Removes a file or link itself (never a folder); false when that did not happen.
bool removeQuietly(const Path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status) || fs::is_directory(status)) return false;
    return fs::remove(path, error) && !error;
}

// The catalogue's poster asset whose URL is `poster`, or null. A page of posters asks once
// per poster: the URLs of a large catalogue are made once, not once per request.
const MediaAsset* posterAsset(State& state, const std::shared_ptr<const MediaManifest>& manifest, const Url& poster) {
    if (state.posterIndexOf != manifest) {
        state.posterIndex.clear();
        state.posterIndexOf = manifest;
        state.posterIndex.reserve(manifest->assets.size());
        for (const auto& [id, assets] : manifest->assets)
            state.posterIndex.try_emplace(manifest->url(assets.poster).string(), &assets.poster);
    }
    const auto found = state.posterIndex.find(poster.string());
    return found == state.posterIndex.end() ? nullptr : found->second;
}

}  // namespace

QCoro::Task<MediaStore::Playback> MediaStore::resolvePlayback(Wallpaper wallpaper, bool original, std::string lease,
                                                              std::stop_token stop) {
    return mediaStore::onExecutor(
        state_, std::move(stop), [wallpaper, original, lease](State& state, Turn& turn, std::stop_token token) {
            const WallpaperAssets* entry = entryFor(state.manifest.get(), wallpaper.id());
            const std::optional<std::int64_t> bytes =
                entry && entry->preview ? std::optional(entry->preview->bytes) : std::nullopt;
            return Diagnostics::measure(PerformanceSpan::previewResolve, wallpaper.id(), bytes, [&] {
                return resolvePlaybackURL(state, turn, wallpaper, original, lease, token);
            });
        });
}

QCoro::Task<void> MediaStore::releasePreview(std::string lease) {
    return mediaStore::onExecutor(state_, {}, [lease](State& state, Turn&, std::stop_token) {
        state.previewLeases.erase(lease);
    });
}

QCoro::Task<std::optional<MediaStore::Path>> MediaStore::previewLease(std::string lease) const {
    return mediaStore::onExecutor(state_, {}, [lease](State& state, Turn&, std::stop_token) -> std::optional<Path> {
        const auto found = state.previewLeases.find(lease);
        if (found == state.previewLeases.end()) return std::nullopt;
        return found->second;
    });
}

QCoro::Task<void> MediaStore::trimPreviewCache() {
    return mediaStore::onExecutor(state_, {}, [](State& state, Turn& turn, std::stop_token) {
        const std::vector<CachedFile> files = oldestFirst(state.dataRoot / previewCacheFolder, {"mp4", "mov"});
        std::int64_t total = totalOf(files);
        for (const CachedFile& file : files) {
            if (total <= previewCacheCap) continue;
            const bool leased = std::ranges::any_of(state.previewLeases,
                                                    [&](const auto& lease) { return lease.second == file.path; });
            if (leased || !removeQuietly(file.path)) continue;
            total -= file.bytes;
            turn.await([&] { state.downloader.forget(file.path); });
        }
    });
}

QCoro::Task<std::set<std::string>> MediaStore::previewIDs() const {
    return mediaStore::onExecutor(state_, {}, [](State& state, Turn&, std::stop_token) {
        std::set<std::string> ids;
        if (state.manifest) {
            for (const auto& [id, assets] : state.manifest->assets)
                if (assets.preview) ids.insert(id);
        }
        if (state.libraryRoot) {
            std::error_code error;
            fs::directory_iterator iterator(*state.libraryRoot / libraryPreviewsFolder, error);
            for (; !error && iterator != fs::directory_iterator(); iterator.increment(error)) {
                if (iterator->path().extension() == ".mp4") ids.insert(iterator->path().stem().string());
            }
        }
        return ids;
    });
}

QCoro::Task<MediaStore::Path> MediaStore::resolvePoster(Url poster, bool measured, std::stop_token stop) {
    return mediaStore::onExecutor(state_, std::move(stop), [poster, measured](State& state, Turn& turn,
                                                                                std::stop_token token) {
        const auto fetch = [&] {
            const std::shared_ptr<const MediaManifest> manifest = state.manifest;
            if (!manifest) throw DeliveryError::unavailable();
            const MediaAsset* asset = posterAsset(state, manifest, poster);
            if (!asset || !isPlainFileName(asset->filename())) throw DeliveryError::unavailable();
            const Path destination = state.dataRoot / posterCacheFolder / asset->filename();
            // The rest touches only the poster folder and the downloader (which has a lock of
            // its own), never the store's state: it runs without the executor, so that a page
            // of posters never queues for it again once each download is done. Two trimmings
            // at once are fine: each works on its own listing, and a file the other removed
            // is merely a failed removal.
            return turn.finishOutside([&] {
                const Path file =
                    state.downloader.fetch(*asset, poster, destination, [](const DownloadProgress&) {}, token);
                std::error_code ignored;
                fs::last_write_time(file, fs::file_time_type::clock::now(), ignored);

                const std::vector<CachedFile> files =
                    oldestFirst(state.dataRoot / posterCacheFolder, {"webp", "jpg", "heic"});
                std::int64_t total = totalOf(files);
                for (const CachedFile& cached : files) {
                    if (total <= posterCacheCap || cached.path == file || !removeQuietly(cached.path)) continue;
                    total -= cached.bytes;
                    state.downloader.forget(cached.path);
                }
                return file;
            });
        };
        if (!measured) return fetch();
        const std::string name = poster.path().substr(poster.path().find_last_of('/') + 1);
        return Diagnostics::measure(PerformanceSpan::posterFetch, name, std::nullopt, fetch);
    });
}

}  // namespace vividra
