/*
 * Keeps the list of library videos. Each entry is a UUID-named folder under "videos" in the
 * documents folder, holding a metadata file, the video and optional variants and thumbnail. `scan`
 * rebuilds the in-memory list from disk through held folder handles, repairing, pruning or
 * skipping folders, then saves the index. Adding, removing and editing change disk and list
 * together and rewrite the index. `fileWork_` serialises every operation that touches files, while
 * `lock_` guards only the list. Where both are taken, `lock_` is taken inside `fileWork_`, and
 * readers take `lock_` alone and get copies.
 */
#include "SkyloomExtension/Library/VideoLibrary.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <stdio.h>
#include <system_error>

#include "Media/VideoFrames.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "SkyloomExtension/Library/PathSafety.hpp"
#include "SkyloomExtension/Library/VariantSelection.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::extension {

namespace fs = std::filesystem;

namespace {

// The table order also decides which legacy "wallpaper.<ext>" name migration picks first.
constexpr std::array<std::string_view, 3> videoExtensions{"mp4", "mov", "m4v"};

bool isVideoFile(const fs::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    // Drops the leading dot and lowercases ASCII letters, so "clip.MP4" becomes "mp4" and matches;
    // a file with no extension is never a video.
    extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return std::ranges::find(videoExtensions, extension) != videoExtensions.end();
}

std::string describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error)) {
        // For filesystem errors, keeps the system message and only the file name of the first
        // path, for example "No such file or directory: clip.mov". Other errors use `what()`.
        return failure->code().message() + ": " + failure->path1().filename().string();
    }
    return error.what();
}

// The entry as read from its folder's "metadata.json" (a regular file, not a link); none
// when it cannot be read or decoded.
std::optional<VideoEntry> readMetadata(const platform::FolderHandle& folder) {
    try {
        return VideoEntry::fromJson(
            json::parse(folder.read(VideoLibrary::metadataFilename, platform::files::defaultReadLimit)));
    } catch (const std::exception&) {
        // Any read, parse or decode failure becomes none, and the scan then repairs the entry from
        // its video file.
        return std::nullopt;
    }
}

bool isLinkOrNoFolder(const fs::filesystem_error& error) {
    // Only these two codes are treated as a link or non-folder standing at the name; `openVideos`
    // logs just these, and other failures stay silent.
    return error.code() == std::errc::too_many_symbolic_link_levels || error.code() == std::errc::not_a_directory;
}

}  // namespace

VideoLibrary::VideoLibrary(fs::path documents, const platform::Clock& clock, ExtensionLog& log)
    : documents_(std::move(documents)),
      videosDir_(documents_ / videosFolder),
      indexURL_(documents_ / indexFilename),
      clock_(clock),
      log_(log) {
    try {
        // Creates the documents and videos folders up front; failure is swallowed and left for the
        // scan.
        platform::FolderHandle::open(documents_, true).folder(videosFolder, true);
    } catch (const std::exception&) {
        // The scan finds it missing (or refuses what stands there) and lists nothing.
    }
}

VideoLibrary& VideoLibrary::shared() {
    static auto* library = new VideoLibrary(ExtensionContainer::documents());  // kept for the process
    return *library;
}

// Dates are measured from the reference date: the clock's time minus `referenceDateOffset`.
double VideoLibrary::now() const { return clock_.now() - referenceDateOffset; }

std::vector<VideoEntry> VideoLibrary::entries() const {
    const std::scoped_lock lock(lock_);
    return list_;
}

std::optional<VideoEntry> VideoLibrary::entry(std::string_view id) const {
    const std::scoped_lock lock(lock_);
    const auto found = std::ranges::find(list_, id, &VideoEntry::id);
    if (found == list_.end()) return std::nullopt;
    return *found;
}

// Joins without checks; callers rely on the scan having verified the id and filename.
fs::path VideoLibrary::videoURL(const VideoEntry& entry) const { return videosDir_ / entry.id / entry.filename; }

std::optional<fs::path> VideoLibrary::videoURL(std::string_view id) const {
    const auto found = entry(id);
    if (!found) return std::nullopt;
    return videoURL(*found);
}

std::optional<fs::path> VideoLibrary::bestVariantURL(std::string_view id, PlaybackPolicy policy) const {
    const auto found = entry(id);
    if (!found) return std::nullopt;
    // The entry's rate is rounded to a whole source rate. A chosen variant is used only if its
    // filename is one safe component and its path stays inside the videos folder; otherwise, or
    // when the rule picks none, the main file is returned. None comes back only for an unknown id.
    const auto chosen = VariantSelection::variant(policy, VariantSelection::sourceRate(found->fps),
                                                  found->variants.value_or(std::vector<VideoVariant>{}));
    if (chosen && PathSafety::isSafeComponent(chosen->filename)) {
        const fs::path url = variantURL(found->id, *chosen);
        if (PathSafety::contained(url, videosDir_)) return url;
    }
    return videoURL(*found);
}

fs::path VideoLibrary::variantURL(std::string_view id, const VideoVariant& variant) const {
    return videosDir_ / id / variant.filename;
}

void VideoLibrary::updateVariants(std::string_view id, std::vector<VideoVariant> variants) {
    // One unsafe filename rejects the whole list, and the entry keeps its old variants.
    if (!std::ranges::all_of(variants, [](const VideoVariant& v) { return PathSafety::isSafeComponent(v.filename); }))
        return;
    editEntry(id, [&](VideoEntry& entry) { entry.variants = std::move(variants); });
}

std::optional<platform::FolderHandle> VideoLibrary::openVideos(bool create) const {
    try {
        // With `create` true, missing folders are made. Only filesystem errors are caught here and
        // turned into none.
        return platform::FolderHandle::open(documents_, create).folder(videosFolder, create);
    } catch (const fs::filesystem_error& error) {
        if (isLinkOrNoFolder(error)) {
            log_.write("[VideoLibrary] Refusing videos folder: not a folder of its own (" + error.code().message() + ")");
        }
        return std::nullopt;
    }
}

platform::FolderHandle VideoLibrary::openEntry(const platform::FolderHandle& videos, std::string_view id) const {
    try {
        return videos.folder(id, false);
    } catch (const fs::filesystem_error&) {
        if (videos.containsLink(id)) log_.write("[VideoLibrary] Refusing linked entry folder: " + std::string(id));
        // Rethrows, so callers still see the failure; the log line appears only when a link stands
        // at the id.
        throw;
    }
}

void VideoLibrary::writeMetadata(const VideoEntry& entry) const {
    const auto videos = openVideos(false);
    if (!videos) {
        // Throws rather than returning, which `editEntry` catches and ignores.
        throw fs::filesystem_error("cannot write metadata", videosDir_, std::make_error_code(std::errc::not_a_directory));
    }
    writeMetadata(openEntry(*videos, entry.id), entry);
}

void VideoLibrary::writeMetadata(const platform::FolderHandle& folder, const VideoEntry& entry) const {
    const std::string bytes = json::writeCompact(entry.toJson());
    // Replaced as a whole inside the entry's own folder: a link or a special file at the
    // name is refused, never written through.
    if (folder.contains(metadataFilename) && !folder.containsFile(metadataFilename)) {
        log_.write("[VideoLibrary] Refusing to write " + std::string(metadataFilename) + " of " + entry.id +
                   ": not a regular file");
        throw fs::filesystem_error("cannot write metadata", folder.path() / metadataFilename,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    folder.writeAtomically(metadataFilename, bytes);
}

void VideoLibrary::saveIndex() const {
    try {
        // Writes the index from a fresh copy of the list; any failure is ignored.
        platform::files::writeAtomically(indexURL_, json::writeCompact(json::encodeEach(entries())));
    } catch (const std::exception&) {
        // The index is only a record for others; the next save writes it again.
    }
}

std::optional<fs::path> VideoLibrary::findVideoFile(const platform::FolderHandle& folder) const {
    try {
        for (const std::string& name : folder.entries()) {
            // The first video-named item in listing order wins, returned as a path under the held
            // folder.
            if (isVideoFile(name)) return folder.path() / name;
        }
    } catch (const std::exception&) {
        // An unlistable folder holds no video.
    }
    return std::nullopt;
}

// Moves a legacy "wallpaper.<ext>" from documents into a new entry. Only the first extension found
// in table order is migrated per scan, and a missing documents folder skips it silently.
void VideoLibrary::migrateLegacyVideo(const platform::FolderHandle& videos) {
    std::optional<platform::FolderHandle> documents;
    try {
        documents = platform::FolderHandle::open(documents_, false);
    } catch (const std::exception&) {
        return;
    }
    std::optional<std::string> legacy;
    for (const auto extension : videoExtensions) {
        const std::string candidate = "wallpaper." + std::string(extension);
        if (documents->contains(candidate)) {
            legacy = candidate;
            break;
        }
    }
    if (!legacy) return;
    // A link or special file at the legacy name is left where it is.
    if (!documents->containsFile(*legacy)) {
        log_.write("[VideoLibrary] Not migrating legacy " + *legacy + ": not a regular file");
        return;
    }

    const std::string id = uuid::random();
    bool moved = false;
    try {
        const auto folder = videos.folder(id, true);
        // The entry is made before the move, so that only its write follows it.
        const VideoEntry entry{
            .id = id,
            .name = "Wallpaper",
            .filename = *legacy,
            .dateAdded = now(),
        };
        // From Documents into the new folder, both held open: no link on the way is followed.
        if (::renameat2(documents->descriptor().get(), legacy->c_str(), folder.descriptor().get(), legacy->c_str(),
                        RENAME_NOREPLACE) != 0) {
            throw fs::filesystem_error("cannot move the legacy video", documents_ / *legacy,
                                       std::error_code(errno, std::generic_category()));
        }
        moved = true;
        writeMetadata(folder, entry);
        log_.write("[VideoLibrary] Migrated legacy " + *legacy + " → " + id);
    } catch (const std::exception& error) {
        log_.write("[VideoLibrary] Migration failed: " + describe(error));
        // Once moved, the folder holds the only copy of the video: it stays, and the scan
        // that follows repairs its metadata from the video file.
        if (!moved) videos.removeAll(id);
    }
}

void VideoLibrary::scan() {
    const std::scoped_lock files(fileWork_);
    // Every file of the library is reached from the held "videos" folder: a link standing
    // for it, or for an entry's folder, is refused and never followed, so nothing outside
    // the container is read as an entry, written or deleted.
    const auto videos = openVideos(false);
    // Migration runs before listing, so the migrated folder is listed in this same scan.
    if (videos) migrateLegacyVideo(*videos);

    std::vector<std::string> items;
    try {
        // Without a held videos folder or a listing, the list becomes empty and the index is saved
        // that way.
        if (!videos) throw std::runtime_error("no videos folder");
        for (std::string& name : videos->entries()) {
            // Names starting with "." are ignored.
            if (!name.starts_with('.')) items.push_back(std::move(name));
        }
    } catch (const std::exception&) {
        {
            const std::scoped_lock lock(lock_);
            list_.clear();
        }
        saveIndex();
        return;
    }

    std::vector<VideoEntry> result;
    for (const std::string& name : items) {
        // Links are skipped before anything is opened, and items that cannot be opened as folders
        // are skipped quietly. Non-UUID folders are logged and skipped, never deleted.
        if (videos->containsLink(name)) {
            log_.write("[VideoLibrary] Skipping linked entry: " + name);
            continue;
        }
        std::optional<platform::FolderHandle> folder;
        try {
            folder = videos->folder(name, false);
        } catch (const std::exception&) {
            continue;  // not a folder
        }
        if (!PathSafety::isValidEntryID(name)) {
            log_.write("[VideoLibrary] Skipping non-UUID directory: " + name);
            continue;
        }
        auto entry = readMetadata(*folder);
        if (!entry) {
            // With no readable metadata, a folder with no video file is deleted outright; one with
            // a video is listed as repaired.
            const auto video = findVideoFile(*folder);
            if (!video) {
                log_.write("[VideoLibrary] Pruning empty directory " + name + ": no video file found");
                videos->removeAll(name);
                continue;
            }
            // A repaired entry takes the file stem as its name and the current time as its date,
            // so it sorts after older entries.
            VideoEntry repaired{
                .id = name,
                .name = video->stem().string(),
                .filename = video->filename().string(),
                .dateAdded = now(),
            };
            result.push_back(repaired);
            try {
                writeMetadata(*folder, repaired);
            } catch (const std::exception&) {
                // Listed all the same; the next scan repairs it again.
            }
            continue;
        }
        // Metadata must name this folder as its id and a single safe filename; otherwise the
        // folder stays on disk but is not listed.
        if (entry->id != name || !PathSafety::isSafeComponent(entry->filename)) {
            log_.write("[VideoLibrary] Quarantining " + name + ": metadata id/filename mismatch or unsafe");
            continue;
        }
        const fs::path video = videosDir_ / name / entry->filename;
        if (!PathSafety::contained(video, videosDir_)) {
            log_.write("[VideoLibrary] Quarantining " + name + ": video path escapes library");
            continue;
        }
        std::error_code error;
        // `exists` also returns false when it fails with an error, so an unreadable video path
        // prunes the entry's folder the same way.
        if (!fs::exists(video, error)) {
            log_.write("[VideoLibrary] Pruning orphaned entry " + name + ": video file missing");
            videos->removeAll(name);
            continue;
        }
        if (entry->variants) {
            std::vector<VideoVariant> kept;
            std::ranges::copy_if(*entry->variants, std::back_inserter(kept),
                                 [](const VideoVariant& variant) { return PathSafety::isSafeComponent(variant.filename); });
            // Unsafe variants are dropped from the listed entry only; the metadata file is not
            // rewritten. Dropping all of them leaves `variants` unset rather than empty.
            if (const auto dropped = entry->variants->size() - kept.size(); dropped > 0) {
                log_.write("[VideoLibrary] Dropped " + std::to_string(dropped) + " unsafe variant(s) from " + entry->id);
                entry->variants = kept.empty() ? std::nullopt : std::optional(std::move(kept));
            }
        }
        result.push_back(std::move(*entry));
    }
    // Sorted oldest first by date added; ties keep listing order.
    std::ranges::stable_sort(result, {}, &VideoEntry::dateAdded);

    // Counted before the move empties `result`.
    const std::size_t count = result.size();
    {
        const std::scoped_lock lock(lock_);
        list_ = std::move(result);
    }
    saveIndex();
    log_.trace([&] { return "[VideoLibrary] Scanned: " + std::to_string(count) + " video(s)"; });
}

// Copies the source into a fresh id folder, using the source stem as the default name, then writes
// metadata. The entry is appended to the list without re-sorting. Any failure after the folder is
// held removes that folder and returns none.
std::optional<std::string> VideoLibrary::addVideo(const fs::path& source, std::optional<std::string> name) {
    const std::scoped_lock files(fileWork_);
    const std::string id = uuid::random();
    const auto videos = openVideos(true);
    if (!videos) {
        log_.write("[VideoLibrary] Failed to add video: no videos folder of its own");
        return std::nullopt;
    }
    try {
        const auto handle = videos->folder(id, /*create*/ true);
        handle.copyFile(source, source.filename().string(), {});
        VideoEntry entry{
            .id = id,
            .name = name ? *name : source.stem().string(),
            .filename = source.filename().string(),
            .dateAdded = now(),
        };
        writeMetadata(handle, entry);
        {
            const std::scoped_lock lock(lock_);
            list_.push_back(entry);
        }
        saveIndex();
        log_.write("[VideoLibrary] Added: " + entry.name + " (" + id + ")");
        return id;
    } catch (const std::exception& error) {
        log_.write("[VideoLibrary] Failed to add video: " + describe(error));
        videos->removeAll(id);
        return std::nullopt;
    }
}

void VideoLibrary::removeVideo(std::string_view id) {
    // The identifier comes from the agent: no path is formed from it before it is known to
    // be a UUID text.
    const auto refuse = [&] { log_.write("[VideoLibrary] Refusing to remove unsafe id: " + std::string(id)); };
    // An invalid id is refused before the file lock and before any path is formed from it.
    if (!PathSafety::isValidEntryID(id)) return refuse();
    const std::scoped_lock files(fileWork_);
    // Removed inside the held "videos" folder: a link at the id goes as a link, its
    // target untouched.
    if (const auto videos = openVideos(false)) videos->removeAll(id);
    {
        const std::scoped_lock lock(lock_);
        // The list entry is removed and the index saved even when the videos folder could not be
        // opened.
        std::erase_if(list_, [&](const VideoEntry& entry) { return entry.id == id; });
    }
    saveIndex();
    log_.write("[VideoLibrary] Removed: " + std::string(id));
}

void VideoLibrary::editEntry(std::string_view id, const std::function<void(VideoEntry&)>& change) {
    const std::scoped_lock files(fileWork_);
    {
        const std::scoped_lock lock(lock_);
        const auto found = std::ranges::find(list_, id, &VideoEntry::id);
        // The change is applied under `lock_` while `fileWork_` is held. For an unknown id nothing
        // changes, yet the index is still saved.
        if (found != list_.end()) change(*found);
    }
    // Metadata is rewritten from a fresh copy taken after the change.
    if (const auto edited = entry(id)) {
        try {
            writeMetadata(*edited);
        } catch (const std::exception&) {
            // Not reported: the list and the index carry the change.
        }
    }
    saveIndex();
}

void VideoLibrary::updateMetadata(std::string_view id, double duration, double fps, VideoSize resolution) {
    // `duration`, `fps` and `resolution` are overwritten; a later `bestVariantURL` rounds this fps
    // as its source rate.
    editEntry(id, [&](VideoEntry& entry) {
        entry.duration = duration;
        entry.fps = fps;
        entry.resolution = resolution;
    });
}

std::optional<fs::path> VideoLibrary::generateThumbnail(const VideoEntry& entry) const {
    const fs::path thumbnail = videosDir_ / entry.id / thumbnailFilename;
    const auto videos = openVideos(false);
    // An invalid id is refused before its folder is opened.
    if (!videos || !PathSafety::isValidEntryID(entry.id)) return std::nullopt;
    std::optional<platform::FolderHandle> folder;
    try {
        folder = openEntry(*videos, entry.id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // An existing regular thumbnail file is reused, never regenerated.
    if (folder->containsFile(thumbnailFilename)) return thumbnail;
    RgbImage frame;
    try {
        // Takes the frame at time 0, sized to the thumbnail dimensions.
        frame = videoFrames::frameAt(videoURL(entry), 0.0, thumbnailWidth, thumbnailHeight);
    } catch (const std::exception& failure) {
        log_.write("[VideoLibrary] Thumbnail failed for " + entry.id + ": " + describe(failure));
        return std::nullopt;
    }
    // Encoding and writing fail without a line, as the image destination does.
    try {
        folder->writeAtomically(
            thumbnailFilename, jpeg::encode(frame, thumbnailQuality, "no JPEG encoder", "the JPEG could not be finished"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The returned path is built from `videosDir_`, while the file itself was written through the
    // held entry folder.
    return thumbnail;
}

}  // namespace vividra::extension
