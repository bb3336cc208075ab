#include "Skyloom/SystemWallpaper/ExtensionLibrary.hpp"

#include <cerrno>
#include <vector>

#include <sys/file.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/ImageDecoding.hpp"
#include "Media/MediaFailure.hpp"
#include "Media/VideoFrames.hpp"
#include "Media/VideoProbe.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::extensionLibrary {

namespace fs = std::filesystem;

namespace {

// The poster re-encoded as JPEG at its own size; none when it cannot be read or encoded.
std::optional<std::string> thumbnail(const fs::path& poster) {
    try {
        const auto image = imageDecoding::decode(poster);
        if (!image) return std::nullopt;
        return jpeg::encode(*image, thumbnailQuality, "no encoder", "no thumbnail");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string videoFilename(const Wallpaper& wallpaper, const fs::path& source) {
    const std::string extension = source.extension().string();  // "" or ".ext"
    return std::to_string(wallpaper.key) + "." + (extension.empty() ? std::string() : extension.substr(1));
}

std::optional<std::string> reusableVideo(const platform::FolderHandle& videos, std::string_view filename) {
    std::vector<std::string> names;
    try {
        names = videos.entries();
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    for (const std::string& name : names) {
        if (uuid::canonical(name) != name) continue;  // staging folders, lower case, anything else
        try {
            const platform::FolderHandle folder = videos.folder(name, /*create*/ false);
            const VideoEntry metadata = VideoEntry::fromJson(json::parse(folder.read(metadataFilename, metadataLimit)));
            if (metadata.id == name && metadata.filename == filename && folder.containsFile(filename)) return name;
        } catch (const std::exception&) {
            // A link, an unreadable or undecodable entry: not a video of ours.
        }
    }
    return std::nullopt;
}

std::string deploy(const fs::path& documents, const Wallpaper& wallpaper, const fs::path& source,
                   const fs::path& poster, const platform::Clock& clock, const std::stop_token& stop) {
    if (!(wallpaper.durationSeconds > 0)) throw MediaFailure::invalid(notAVideoText);
    const VideoInfo info = videoProbe::videoInfo(source);

    const platform::FolderHandle container = platform::FolderHandle::open(documents, /*create*/ true);
    const platform::FolderHandle videos = container.folder(videosFolder, /*create*/ true);
    // Held until the deployment ends, also when the process dies: removeLeftovers takes
    // no staging folder while any deployment holds "videos".
    while (::flock(videos.descriptor().get(), LOCK_SH) != 0 && errno == EINTR) {
    }
    if (!container.contains(preferencesFilename)) {
        try {
            container.writeAtomically(preferencesFilename, firstPreferences, /*replace*/ false);
        } catch (const fs::filesystem_error& error) {
            // The extension wrote its own meanwhile: that one stays.
            if (error.code() != std::errc::file_exists) throw;
        }
    }

    const std::string filename = videoFilename(wallpaper, source);
    if (auto id = reusableVideo(videos, filename)) return *id;

    const std::string id = uuid::random();
    const std::string staging = std::string(stagingPrefix) + id;
    const platform::FolderHandle folder = videos.folder(staging, /*create*/ true);
    try {
        folder.copyFile(source, filename, stop);
        const VideoEntry metadata{
            .id = id,
            .name = wallpaper.title,
            .filename = filename,
            .duration = info.seconds,
            // The track's rate is a single-precision value.
            .fps = static_cast<double>(static_cast<float>(videoProbe::nominalFrameRate(source))),
            .resolution = {.width = static_cast<double>(info.width), .height = static_cast<double>(info.height)},
            .dateAdded = clock.now() - referenceDateOffset,
        };
        folder.writeAtomically(metadataFilename, json::writeCompact(metadata.toJson()));
        if (const auto jpeg = thumbnail(poster)) folder.writeNew(thumbnailFilename, *jpeg);
        platform::checkCancellation(stop);
        videos.move(staging, id);
    } catch (...) {
        videos.removeAll(staging);
        throw;
    }
    return id;
}

void removeLeftovers(const fs::path& documents) noexcept {
    try {
        if (!fs::is_directory(documents / videosFolder)) return;
        const platform::FolderHandle videos =
            platform::FolderHandle::open(documents, /*create*/ false).folder(videosFolder, /*create*/ false);
        if (::flock(videos.descriptor().get(), LOCK_EX | LOCK_NB) != 0) return;  // a deployment runs
        for (const std::string& name : videos.entries()) {
            if (name.starts_with(stagingPrefix)) videos.removeAll(name);
        }
    } catch (const std::exception&) {
        // A linked or unreadable folder: nothing is removed.
    }
}

}  // namespace vividra::extensionLibrary
