#pragma once
// The extension's video library in its container's Documents folder: "videos/<id>/" per
// entry (the video, "metadata.json", "thumbnail.jpg"), the index "library.json" beside
// "videos", and the in-memory list of entries oldest first, rebuilt by every scan.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Playback/PlaybackPolicy.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace vividra::extension {

class VideoLibrary {
public:
    static constexpr std::string_view videosFolder = "videos";
    static constexpr std::string_view indexFilename = "library.json";
    static constexpr std::string_view metadataFilename = "metadata.json";
    static constexpr std::string_view thumbnailFilename = "thumbnail.jpg";
    static constexpr int thumbnailWidth = 480;
    static constexpr int thumbnailHeight = 270;
    static constexpr double thumbnailQuality = 0.85;

    // The library of `documents`: makes "videos" (a failure is ignored) and does not scan.
    // Lines go to `log`.
    explicit VideoLibrary(std::filesystem::path documents,
                          const platform::Clock& clock = platform::SystemClock::shared(),
                          ExtensionLog& log = ExtensionLog::shared());
    VideoLibrary(const VideoLibrary&) = delete;
    VideoLibrary& operator=(const VideoLibrary&) = delete;

    // The library of ExtensionContainer::documents(), made on first use.
    static VideoLibrary& shared();

    const std::filesystem::path& videosDir() const { return videosDir_; }
    const std::filesystem::path& indexURL() const { return indexURL_; }

    // A copy of the list, oldest first.
    std::vector<VideoEntry> entries() const;
    // The first entry whose id equals `id` exactly.
    std::optional<VideoEntry> entry(std::string_view id) const;
    // videosDir / id / filename, whether or not the file exists.
    std::filesystem::path videoURL(const VideoEntry& entry) const;
    std::optional<std::filesystem::path> videoURL(std::string_view id) const;

    // The file to play for entry `id` at `policy`: the variant the selection rule picks, or
    // the main file; none when no entry has the id. A variant whose file does not lie inside
    // the library (links resolved) is never handed out: the main file plays instead.
    std::optional<std::filesystem::path> bestVariantURL(std::string_view id, PlaybackPolicy policy) const;
    // "videos/<id>/<variant's file name>", whether or not the file exists.
    std::filesystem::path variantURL(std::string_view id, const VideoVariant& variant) const;
    // Gives the first entry with the id these variants, then writes its metadata and the
    // index. A list with a name that is not one safe path component is refused whole.
    void updateVariants(std::string_view id, std::vector<VideoVariant> variants);

    // Migrates a legacy "wallpaper.<ext>", then rebuilds the list from the folders:
    // repairs folders without usable metadata that hold a video, prunes those without
    // one and those whose video is missing, leaves quarantined and foreign folders alone,
    // and writes the index.
    void scan();
    // Copies `source` into a new entry named `name` (else the file's name without its
    // extension); the new id, or none on failure (logged, nothing left behind).
    std::optional<std::string> addVideo(const std::filesystem::path& source,
                                        std::optional<std::string> name = std::nullopt);
    // Deletes the entry's folder and every entry with that id; an id that is no UUID, or
    // whose folder would lie outside "videos", is refused with a log line.
    void removeVideo(std::string_view id);
    // Sets the measured values of the first entry with `id`, rewrites its metadata and
    // the index (the index also when no entry has the id).
    void updateMetadata(std::string_view id, double duration, double fps, VideoSize resolution);
    // The entry's "thumbnail.jpg", made first from the video's frame at time zero (within
    // 480 x 270, JPEG 0.85) when there is none. Blocking; none when it cannot be made.
    std::optional<std::filesystem::path> generateThumbnail(const VideoEntry& entry) const;

    // Edits the first entry with `id` under the list lock, then (outside it) rewrites its
    // "metadata.json" when the entry exists and saves the index. For the variants too.
    void editEntry(std::string_view id, const std::function<void(VideoEntry&)>& change);

private:
    // "videos" held open, made first when `create`; none (a line logged for a link or
    // anything else that is no folder of its own) when it cannot be.
    std::optional<platform::FolderHandle> openVideos(bool create) const;
    // The entry folder `id` inside `videos`; a link there is refused with a line. Throws.
    platform::FolderHandle openEntry(const platform::FolderHandle& videos, std::string_view id) const;
    void migrateLegacyVideo(const platform::FolderHandle& videos);
    std::optional<std::filesystem::path> findVideoFile(const platform::FolderHandle& folder) const;
    // Encodes and writes `entry` over its folder's "metadata.json", replaced as a whole;
    // a link or special file at that name is refused with a line. Throws on failure.
    void writeMetadata(const VideoEntry& entry) const;
    void writeMetadata(const platform::FolderHandle& folder, const VideoEntry& entry) const;
    // Writes the list (a copy taken under the lock) to "library.json" atomically; failures
    // are ignored.
    void saveIndex() const;
    double now() const;

    std::filesystem::path documents_;
    std::filesystem::path videosDir_;
    std::filesystem::path indexURL_;
    const platform::Clock& clock_;
    ExtensionLog& log_;
    // Owns the list only: held to copy, replace, append or edit it, never for file work.
    mutable std::mutex lock_;
    std::vector<VideoEntry> list_;
    // Scans (with the migration), adding, removing and metadata updates do their file work
    // one at a time: one scan must never prune as empty a folder that another's migration
    // has just filled, nor read a "metadata.json" that is being rewritten.
    std::mutex fileWork_;
};

}  // namespace vividra::extension
