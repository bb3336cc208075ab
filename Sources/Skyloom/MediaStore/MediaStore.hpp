#pragma once
// The one owner of the application's media files: where each file of a wallpaper lives
// (data folder, external library folder, the application's resources) and the road from
// a wallpaper record to a local, checked original, downloading it when allowed.
//
// The store is an actor: its state is touched by one operation at a time, on workers,
// through a serial executor; an operation lets go of it while it waits for the
// downloader or the video probe, so other operations run meanwhile. Every operation is a
// QCoro task to be awaited from the main thread:
//
//     auto file = co_await store.resolve(wallpaper, /*download*/ true, progress, stop.get_token());
//
// A stop ends the awaiting task with platform::Cancelled at once; the worker sees the
// same stop (a download leaves its shared transfer, which keeps its resume data when it
// was the last requester). The work owns the store's state, so a store may go away while
// a cancelled operation is still ending.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Media/MediaFailure.hpp"
#include "Media/VideoProbe.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Policies/DownloadRetention.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class MediaStore {
public:
    using Path = std::filesystem::path;
    // Called from the downloader's threads while bytes arrive (AssetDownloader::Progress).
    using Progress = AssetDownloader::Progress;

    // Folder and file names of the store's layout.
    static constexpr const char* importsFolder = "Imports";
    static constexpr const char* downloadsFolder = "Downloads";
    static constexpr const char* previewCacheFolder = "Cache/Previews";
    static constexpr const char* posterCacheFolder = "Cache/Posters";
    static constexpr const char* libraryMediaFolder = "Media";
    static constexpr const char* libraryPreviewsFolder = "Previews";
    static constexpr const char* seedFolder = "Seed";
    static constexpr const char* ledgerName = "verified-assets.json";

    // Loads the catalogue (MediaManifest::load with the built-in key; none when nothing
    // valid is found) and the downloader's ledger from the data folder's
    // "verified-assets.json". Creates no folder and writes nothing.
    MediaStore(Path dataRoot, Path resourceRoot, std::optional<Path> libraryRoot,
               AssetDownloader::Options downloaderOptions = {});
    ~MediaStore();
    MediaStore(const MediaStore&) = delete;
    MediaStore& operator=(const MediaStore&) = delete;

    const Path& dataRoot() const;
    const Path& resourceRoot() const;

    QCoro::Task<std::optional<Path>> libraryRoot() const;
    QCoro::Task<std::optional<MediaManifest>> manifest() const;
    // Replace the external library folder (none: detached) and the catalogue; the next
    // lookup uses the new value.
    QCoro::Task<void> setLibrary(std::optional<Path> folder);
    QCoro::Task<void> setManifest(MediaManifest manifest);

    // The existing local original, without any check against the catalogue: the
    // import's file in "Imports", then "Downloads/<catalogue file name>", the library's
    // "Media/<id>.mp4", "Downloads/<id>.mp4", the resources' "Seed/<id>.mp4". Names from
    // the catalogue or the user's state that are not one plain path component count as
    // absent; an import's file must be a regular file.
    QCoro::Task<std::optional<Path>> localURL(Wallpaper wallpaper) const;

    // A local original that exists when the task returns, timed as "original.resolve"
    // (detail: the id; bytes: the catalogue's size of the original). With `download`
    // false the network is never touched. A found file bearing the catalogue's file name
    // is held against the catalogue's size and digest (the ledger, else a SHA-256 check);
    // a fresh download must pass the video probe or is deleted. Throws MediaFailure
    // (missing import, not downloaded, not a playable video), DeliveryError (unavailable,
    // integrity, ...), the transfer's errors and platform::Cancelled unchanged.
    QCoro::Task<Path> resolve(Wallpaper wallpaper, bool download, Progress progress = {},
                              std::stop_token stop = {});

    // What a browsing player plays: a local file or a stream from the delivery service.
    using Playback = std::variant<Path, Url>;
    // Byte caps of the caches ("Cache/Previews" counts its mp4 and mov files, "Cache/Posters"
    // its webp, jpg and heic files).
    static constexpr std::int64_t previewCacheCap = 536'870'912;
    static constexpr std::int64_t posterCacheCap = 134'217'728;

    // The file or stream for a player holding `lease` (a UUID text of its own), timed as
    // "preview.resolve" (bytes: the catalogue's preview size). An import plays its own
    // file; with `original` the local original, else the catalogue's stream of it, else a
    // download; otherwise the library's "Previews/<id>.mp4", then the cached preview when
    // the ledger vouches for it (the lease then names it and trimming keeps it), else the
    // local original, else the preview's stream; without any preview the original,
    // downloaded when needed. Never downloads a preview. Any earlier lease of `lease` ends
    // first. Throws what `resolve` throws.
    QCoro::Task<Playback> resolvePlayback(Wallpaper wallpaper, bool original, std::string lease,
                                          std::stop_token stop = {});
    // Ends a lease (nothing when it names no file).
    QCoro::Task<void> releasePreview(std::string lease);
    // The cached preview a lease names, if any.
    QCoro::Task<std::optional<Path>> previewLease(std::string lease) const;
    // Removes the oldest unleased counted files of "Cache/Previews" while they sum above
    // `previewCacheCap`, and forgets each in the ledger. Never fails.
    QCoro::Task<void> trimPreviewCache();
    // Ids with a preview: catalogue entries with a preview asset, and "<id>.mp4" files in
    // the library's "Previews".
    QCoro::Task<std::set<std::string>> previewIDs() const;

    // The local copy of a catalogue poster addressed by `poster` (the catalogue's base URL
    // with the poster's path), fetched and verified through the downloader into
    // "Cache/Posters", its modification time set to now; the folder is then trimmed to
    // `posterCacheCap`, oldest first, never the poster just fetched. With `measured`,
    // timed as "poster.fetch". Throws DeliveryError::unavailable (no catalogue, no such
    // poster) and the downloader's errors.
    QCoro::Task<Path> resolvePoster(Url poster, bool measured, std::stop_token stop = {});

    // Copies the user's file into "Imports" as "<key>.<extension in lower case>" under a
    // fresh random negative key, with the poster "<key>-poster.jpg" (JPEG 0.92: the whole
    // image, or the video's frame at min(duration / 2, 1 s) fitted within 1600 x 1000),
    // and returns the new record (category 100). Images are told from videos by their
    // content. Throws MediaFailure::invalid "Choose a valid image or video file." (also
    // for a name that is not UTF-8, before anything is copied), "Could not save the
    // wallpaper thumbnail.", "Could not finish the wallpaper thumbnail.", the probe's
    // failures, FrameError, filesystem_error and platform::Cancelled; a failed import
    // leaves nothing in "Imports".
    QCoro::Task<Wallpaper> importFile(Path source, std::stop_token stop = {});

    // What imports killed halfway left in "Imports": removes every entry but folders whose
    // name is not in `recorded` (the files that saved records name), but only when no
    // other process uses the data folder's imports. Every process holds a shared lock on
    // the data folder's hidden `importsLockName` from its first import or this call on, and
    // a process sweeps only while it can hold that lock alone, so an import of another
    // process (a check mode on the same folder) that has not been recorded yet is never
    // taken for litter. Submitted first, before any import. Never fails.
    QCoro::Task<void> removeImportLeftovers(std::set<std::string> recorded);
    static constexpr const char* importsLockName = ".Imports.lock";

    // Bytes on disk: "Downloads", and the preview and poster caches together; only the
    // entries of each folder itself, not its sub-folders.
    struct StorageBytes {
        std::int64_t originals = 0;
        std::int64_t previews = 0;
        bool operator==(const StorageBytes&) const = default;
    };
    QCoro::Task<StorageBytes> storageBytes() const;
    // The ".mp4" and ".mov" files of "Downloads" (listing order) with the ids the catalogue
    // maps to their name, else the id of the name; files whose ids are not all valid
    // wallpaper ids are left out.
    QCoro::Task<std::vector<DownloadRetention::DownloadRecord>> downloadRecords() const;
    // Ids with a local original: "<id>.mp4" in the library's "Media", "Downloads" and
    // "Seed", and the catalogue's originals present in "Downloads"; valid ids only.
    QCoro::Task<std::set<std::string>> downloadIDs() const;
    // Deletes "Downloads/<name>" (a file or a link, never a folder) and forgets it in the
    // ledger; nothing when it is absent. Throws MediaFailure::invalid "Invalid download
    // name." for a name that is not one plain file name, and filesystem_error.
    QCoro::Task<void> removeDownloadFile(std::string name);
    // Deletes the wallpaper's original from "Downloads" (the catalogue's name, then
    // "<id>.mp4") and forgets each deleted file. Throws filesystem_error.
    QCoro::Task<void> removeDownload(Wallpaper wallpaper);
    // Deletes "<id>.mp4", "<id>.mov" and the catalogue's original of each retired id from
    // "Downloads" (the catalogue's name is taken from the catalogue in use and the one it
    // replaced); ids that are not valid wallpaper ids are skipped. Logs the count on
    // "Delivery" when it is above 0. Never fails.
    QCoro::Task<void> discardRetired(std::vector<std::string> ids);

    // A text that reads in full as a signed 64-bit decimal integer (optional sign, digits).
    static bool isWallpaperID(std::string_view text);

    // The downloader's own fetch (AssetDownloader::fetch) of `asset` from `url` to
    // `destination`, on a worker and outside the store's executor: the downloader keeps
    // its own order. Throws what the downloader throws.
    QCoro::Task<Path> fetch(MediaAsset asset, Url url, Path destination, Progress progress = {},
                            std::stop_token stop = {});
    // Whether the downloader's ledger vouches for `file` as `asset` (one stat, no hashing).
    QCoro::Task<bool> isVerified(Path file, MediaAsset asset) const;

    // The video probe (videoProbe::videoInfo) on a worker, on no executor.
    static QCoro::Task<VideoInfo> videoInfo(Path file, std::stop_token stop = {});

    // True when `name` can stand as one file name in a folder: not empty, not "." or
    // "..", without "/" or NUL.
    static bool isPlainFileName(const std::string& name);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vividra
