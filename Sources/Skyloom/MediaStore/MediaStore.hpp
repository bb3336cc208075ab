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
#include <stop_token>
#include <string>

#include "Skyloom/MediaStore/MediaFailure.hpp"
#include "Skyloom/MediaStore/VideoProbe.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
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
