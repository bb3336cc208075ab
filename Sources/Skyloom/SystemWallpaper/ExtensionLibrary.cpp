#include "Skyloom/SystemWallpaper/ExtensionLibrary.hpp"

#include <cerrno>
#include <vector>

#include <sys/file.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/ImageDecoding.hpp"
#include "Skyloom/MediaStore/MediaFailure.hpp"
#include "Skyloom/MediaStore/VideoFrames.hpp"
#include "Skyloom/MediaStore/VideoProbe.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::extensionLibrary {

namespace fs = std::filesystem;

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double referenceDateOffset = 978'307'200.0;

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

Metadata Metadata::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    const auto resolution = json::required<std::vector<double>>(object, "resolution");
    if (resolution.size() != 2) throw DecodeError("resolution", "expected a width and a height");
    return Metadata{
        .id = json::required<std::string>(object, "id"),
        .name = json::required<std::string>(object, "name"),
        .filename = json::required<std::string>(object, "filename"),
        .duration = json::required<double>(object, "duration"),
        .fps = json::required<double>(object, "fps"),
        .width = resolution[0],
        .height = resolution[1],
        .dateAdded = json::required<double>(object, "dateAdded"),
    };
}

Json Metadata::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["name"] = name;
    object["filename"] = filename;
    object["duration"] = json::number(duration);
    object["fps"] = json::number(fps);
    object["resolution"] = Json::array({json::number(width), json::number(height)});
    object["dateAdded"] = json::number(dateAdded);
    return object;
}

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
            const Metadata metadata = Metadata::fromJson(json::parse(folder.read(metadataFilename, metadataLimit)));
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
        const Metadata metadata{
            .id = id,
            .name = wallpaper.title,
            .filename = filename,
            .duration = info.seconds,
            // The track's rate is a single-precision value.
            .fps = static_cast<double>(static_cast<float>(videoProbe::nominalFrameRate(source))),
            .width = static_cast<double>(info.width),
            .height = static_cast<double>(info.height),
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
