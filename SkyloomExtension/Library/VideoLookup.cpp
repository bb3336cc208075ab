/*
 * Finds the file a surface should play by trying, in turn, the library file of the resolved
 * choice, the file of the library's first entry and a "wallpaper" video in the bundle resources,
 * each only when it exists on disk. It also writes a video's frame as the single JPEG thumbnail in
 * a Documents folder. Every lookup source left unset in VideoLookupSources falls back to a shared
 * instance or the main bundle.
 */
#include "SkyloomExtension/Library/VideoLookup.hpp"

#include <exception>

#include "Media/MediaFailure.hpp"
#include "Media/VideoFrames.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/System/AppBundle.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a path that cannot be checked count as absent instead of throwing,
// so the lookup falls through to the next source.
bool fileExists(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error);
}

}  // namespace

namespace videoLookup {

std::optional<fs::path> bundledVideo(const fs::path& resources) {
    // The array's order decides the winner: with both "wallpaper.mp4" and "wallpaper.mov" present,
    // the .mp4 is returned.
    for (const auto extension : resourceExtensions) {
        fs::path file = resources / resourceName;
        file += ".";
        file += extension;
        if (fileExists(file)) return file;
    }
    return std::nullopt;
}

}  // namespace videoLookup

std::optional<fs::path> findVideoURL(const std::optional<std::string>& choice, const VideoLookupSources& sources) {
    VideoLibrary& library = sources.library ? *sources.library : VideoLibrary::shared();
    const std::optional<std::string> videoID = sources.resolveChoice ? sources.resolveChoice(choice) : choice;
    if (videoID) {
        // videoURL(id) gives none for an id naming no entry, and the existence check lets a
        // missing file fall through to the first library entry.
        if (auto file = library.videoURL(*videoID); file && fileExists(*file)) return file;
    }
    // Only the front entry is tried; if its file is gone, the bundled video is next even when
    // later entries have files.
    if (const auto entries = library.entries(); !entries.empty()) {
        if (auto file = library.videoURL(entries.front()); fileExists(file)) return file;
    }
    return videoLookup::bundledVideo(sources.bundleResources ? *sources.bundleResources
                                                             : platform::AppBundle::main().resourceFolder());
}

std::optional<fs::path> findVideoURL(const VideoLookupSources& sources) {
    const WallpaperState& state = sources.state ? *sources.state : WallpaperState::shared();
    return findVideoURL(state.currentVideoID(), sources);
}

// Each step logs its failure and returns none: frame extraction, encoding and the atomic write.
// Every video writes to the same name, so a success replaces the previous thumbnail.
std::optional<fs::path> generateThumbnail(const fs::path& video, const fs::path& documents, ExtensionLog& log) {
    RgbImage frame;
    try {
        frame = videoFrames::frameAt(video, 0.0, VideoLibrary::thumbnailWidth, VideoLibrary::thumbnailHeight);
    } catch (const std::exception& failure) {
        log.write(std::string("  Thumbnail generation failed: ") + failure.what());
        return std::nullopt;
    }
    std::error_code ignored;
    // A failure here is ignored on purpose; it surfaces as a failed write below.
    fs::create_directories(documents, ignored);
    const fs::path thumbnail = documents / videoLookup::thumbnailFilename;
    std::string jpeg;
    try {
        jpeg = jpeg::encode(frame, VideoLibrary::thumbnailQuality, "  Thumbnail: failed to create image destination",
                            "  Thumbnail: failed to finalize");
    } catch (const MediaFailure& failure) {
        log.write(failure.text());
        return std::nullopt;
    }
    try {
        platform::files::writeAtomically(thumbnail, jpeg);
    } catch (const std::exception&) {
        log.write("  Thumbnail: failed to finalize");
        return std::nullopt;
    }
    log.write("  Thumbnail saved: " + thumbnail.string());
    return thumbnail;
}

std::optional<fs::path> generateThumbnail(const fs::path& video) {
    return generateThumbnail(video, ExtensionContainer::documents());
}

}  // namespace vividra::extension
