#include "SkyloomExtension/Library/VideoLibrary.hpp"

#include <algorithm>
#include <array>
#include <fstream>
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

constexpr std::array<std::string_view, 3> videoExtensions{"mp4", "mov", "m4v"};

bool isVideoFile(const fs::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return std::ranges::find(videoExtensions, extension) != videoExtensions.end();
}

std::string describe(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error)) {
        return failure->code().message() + ": " + failure->path1().filename().string();
    }
    return error.what();
}

// The entry as read from its folder's "metadata.json"; none when it cannot be read or
// decoded.
std::optional<VideoEntry> readMetadata(const fs::path& file) {
    try {
        return VideoEntry::fromJson(json::parse(platform::files::read(file)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

VideoLibrary::VideoLibrary(fs::path documents, const platform::Clock& clock, ExtensionLog& log)
    : documents_(std::move(documents)),
      videosDir_(documents_ / videosFolder),
      indexURL_(documents_ / indexFilename),
      clock_(clock),
      log_(log) {
    std::error_code ignored;
    fs::create_directories(videosDir_, ignored);
}

VideoLibrary& VideoLibrary::shared() {
    static auto* library = new VideoLibrary(ExtensionContainer::documents());  // kept for the process
    return *library;
}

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

fs::path VideoLibrary::videoURL(const VideoEntry& entry) const { return videosDir_ / entry.id / entry.filename; }

std::optional<fs::path> VideoLibrary::videoURL(std::string_view id) const {
    const auto found = entry(id);
    if (!found) return std::nullopt;
    return videoURL(*found);
}

std::optional<fs::path> VideoLibrary::bestVariantURL(std::string_view id, PlaybackPolicy policy) const {
    const auto found = entry(id);
    if (!found) return std::nullopt;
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
    if (!std::ranges::all_of(variants, [](const VideoVariant& v) { return PathSafety::isSafeComponent(v.filename); }))
        return;
    editEntry(id, [&](VideoEntry& entry) { entry.variants = std::move(variants); });
}

void VideoLibrary::writeMetadata(const VideoEntry& entry) const {
    const std::string bytes = json::writeCompact(entry.toJson());
    const fs::path file = videosDir_ / entry.id / metadataFilename;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw fs::filesystem_error("cannot write metadata", file, std::make_error_code(std::errc::io_error));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw fs::filesystem_error("cannot write metadata", file, std::make_error_code(std::errc::io_error));
    }
}

void VideoLibrary::saveIndex() const {
    try {
        platform::files::writeAtomically(indexURL_, json::writeCompact(json::encodeEach(entries())));
    } catch (const std::exception&) {
        // The index is only a record for others; the next save writes it again.
    }
}

std::optional<fs::path> VideoLibrary::findVideoFile(const fs::path& folder) const {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isVideoFile(it->path())) return it->path();
    }
    return std::nullopt;
}

void VideoLibrary::migrateLegacyVideo() {
    std::optional<fs::path> legacy;
    for (const auto extension : videoExtensions) {
        const fs::path candidate = documents_ / ("wallpaper." + std::string(extension));
        std::error_code error;
        if (fs::exists(candidate, error)) {
            legacy = candidate;
            break;
        }
    }
    if (!legacy) return;

    const std::string id = uuid::random();
    const fs::path folder = videosDir_ / id;
    const fs::path target = folder / legacy->filename();
    bool moved = false;
    try {
        fs::create_directories(folder);
        // The entry is made before the move, so that only its write follows it.
        const VideoEntry entry{
            .id = id,
            .name = "Wallpaper",
            .filename = legacy->filename().string(),
            .dateAdded = now(),
        };
        fs::rename(*legacy, target);
        moved = true;
        writeMetadata(entry);
        log_.write("[VideoLibrary] Migrated legacy " + legacy->filename().string() + " → " + id);
    } catch (const std::exception& error) {
        log_.write("[VideoLibrary] Migration failed: " + describe(error));
        // Once moved, the folder holds the only copy of the video: it stays, and the scan
        // that follows repairs its metadata from the video file.
        if (!moved) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
}

void VideoLibrary::scan() {
    const std::scoped_lock files(fileWork_);
    migrateLegacyVideo();

    std::vector<fs::path> items;
    {
        std::error_code error;
        for (fs::directory_iterator it(videosDir_, error), end; !error && it != end; it.increment(error)) {
            if (!it->path().filename().string().starts_with('.')) items.push_back(it->path());
        }
        if (error) {
            {
                const std::scoped_lock lock(lock_);
                list_.clear();
            }
            saveIndex();
            return;
        }
    }

    std::vector<VideoEntry> result;
    for (const fs::path& folder : items) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        const std::string name = folder.filename().string();
        if (!PathSafety::isValidEntryID(name)) {
            log_.write("[VideoLibrary] Skipping non-UUID directory: " + name);
            continue;
        }
        auto entry = readMetadata(folder / metadataFilename);
        if (!entry) {
            const auto video = findVideoFile(folder);
            if (!video) {
                log_.write("[VideoLibrary] Pruning empty directory " + name + ": no video file found");
                fs::remove_all(folder, error);
                continue;
            }
            VideoEntry repaired{
                .id = name,
                .name = video->stem().string(),
                .filename = video->filename().string(),
                .dateAdded = now(),
            };
            result.push_back(repaired);
            try {
                writeMetadata(repaired);
            } catch (const std::exception&) {
                // Listed all the same; the next scan repairs it again.
            }
            continue;
        }
        if (entry->id != name || !PathSafety::isSafeComponent(entry->filename)) {
            log_.write("[VideoLibrary] Quarantining " + name + ": metadata id/filename mismatch or unsafe");
            continue;
        }
        const fs::path video = folder / entry->filename;
        if (!PathSafety::contained(video, videosDir_)) {
            log_.write("[VideoLibrary] Quarantining " + name + ": video path escapes library");
            continue;
        }
        if (!fs::exists(video, error)) {
            log_.write("[VideoLibrary] Pruning orphaned entry " + name + ": video file missing");
            fs::remove_all(folder, error);
            continue;
        }
        if (entry->variants) {
            std::vector<VideoVariant> kept;
            std::ranges::copy_if(*entry->variants, std::back_inserter(kept),
                                 [](const VideoVariant& variant) { return PathSafety::isSafeComponent(variant.filename); });
            if (const auto dropped = entry->variants->size() - kept.size(); dropped > 0) {
                log_.write("[VideoLibrary] Dropped " + std::to_string(dropped) + " unsafe variant(s) from " + entry->id);
                entry->variants = kept.empty() ? std::nullopt : std::optional(std::move(kept));
            }
        }
        result.push_back(std::move(*entry));
    }
    std::ranges::stable_sort(result, {}, &VideoEntry::dateAdded);

    const std::size_t count = result.size();
    {
        const std::scoped_lock lock(lock_);
        list_ = std::move(result);
    }
    saveIndex();
    log_.trace([&] { return "[VideoLibrary] Scanned: " + std::to_string(count) + " video(s)"; });
}

std::optional<std::string> VideoLibrary::addVideo(const fs::path& source, std::optional<std::string> name) {
    const std::scoped_lock files(fileWork_);
    const std::string id = uuid::random();
    const fs::path folder = videosDir_ / id;
    try {
        const auto handle = platform::FolderHandle::open(folder, /*create*/ true);
        handle.copyFile(source, source.filename().string(), {});
        VideoEntry entry{
            .id = id,
            .name = name ? *name : source.stem().string(),
            .filename = source.filename().string(),
            .dateAdded = now(),
        };
        writeMetadata(entry);
        {
            const std::scoped_lock lock(lock_);
            list_.push_back(entry);
        }
        saveIndex();
        log_.write("[VideoLibrary] Added: " + entry.name + " (" + id + ")");
        return id;
    } catch (const std::exception& error) {
        log_.write("[VideoLibrary] Failed to add video: " + describe(error));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return std::nullopt;
    }
}

void VideoLibrary::removeVideo(std::string_view id) {
    // The identifier comes from the agent: no path is formed from it before it is known to
    // be a UUID text.
    const auto refuse = [&] { log_.write("[VideoLibrary] Refusing to remove unsafe id: " + std::string(id)); };
    if (!PathSafety::isValidEntryID(id)) return refuse();
    const fs::path folder = videosDir_ / id;
    if (!PathSafety::contained(folder, videosDir_)) return refuse();
    const std::scoped_lock files(fileWork_);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    {
        const std::scoped_lock lock(lock_);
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
        if (found != list_.end()) change(*found);
    }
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
    editEntry(id, [&](VideoEntry& entry) {
        entry.duration = duration;
        entry.fps = fps;
        entry.resolution = resolution;
    });
}

std::optional<fs::path> VideoLibrary::generateThumbnail(const VideoEntry& entry) const {
    const fs::path thumbnail = videosDir_ / entry.id / thumbnailFilename;
    std::error_code error;
    if (fs::exists(thumbnail, error)) return thumbnail;
    RgbImage frame;
    try {
        frame = videoFrames::frameAt(videoURL(entry), 0.0, thumbnailWidth, thumbnailHeight);
    } catch (const std::exception& failure) {
        log_.write("[VideoLibrary] Thumbnail failed for " + entry.id + ": " + describe(failure));
        return std::nullopt;
    }
    // Encoding and writing fail without a line, as the image destination does.
    try {
        platform::files::writeAtomically(
            thumbnail, jpeg::encode(frame, thumbnailQuality, "no JPEG encoder", "the JPEG could not be finished"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return thumbnail;
}

}  // namespace vividra::extension
