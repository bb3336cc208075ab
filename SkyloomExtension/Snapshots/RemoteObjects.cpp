/*
 * Builds the wallpaper framework's reply objects as raw instances of classes found in a class
 * registry, writing their one field only after checking it lies inside the instance.
 * createSnapshotViaRuntime chooses the video, turns the playing position into a frame time,
 * decodes that frame at full size, copies it into a new IOSurface as BGRA and passes the surface
 * to createSnapshotXPC. Each failure writes one log line and returns none instead of throwing.
 */
#include "SkyloomExtension/Snapshots/RemoteObjects.hpp"

#include <limits>

#include <fmt/format.h>

#include "Media/VideoFrames.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"

namespace vividra::extension {
namespace {

kit::ClassRegistry& classesOf(const RemoteObjectSources& sources) {
    return sources.classes ? *sources.classes : kit::ClassRegistry::forRunningExecutable();
}

ExtensionLog& logOf(const RemoteObjectSources& sources) {
    return sources.log ? *sources.log : ExtensionLog::shared();
}

// The duration of the file's first video track in seconds; 0 when it cannot be had.
double videoDuration(const std::filesystem::path& file) {
    try {
        // A missing track, a non-numeric duration or any exception from loading the asset all
        // yield 0.
        const auto track = media::MediaAsset(file).loadFirstVideoTrack();
        if (track && track->duration.isNumeric()) return track->duration.seconds();
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace

std::optional<kit::Value> createRemoteContextXPC(std::uint32_t contextId, const RemoteObjectSources& sources) {
    ExtensionLog& log = logOf(sources);
    const kit::ClassInfo* cls = classesOf(sources).lookUpClass(remoteObjects::remoteContextClass);
    // None both when the class is not registered and when the instance cannot be made; one log
    // line covers both.
    auto instance = cls ? kit::RawInstance::create(*cls) : std::nullopt;
    if (!instance) {
        log.write("  ERROR: Could not create WallpaperRemoteContextXPC");
        return std::nullopt;
    }
    // The class's own "box" field offset is used when it names one, else the slot right after the
    // 8-byte header.
    const std::ptrdiff_t offset = cls->instanceVariableOffset("box").value_or(remoteObjects::headerSize);
    // The 4 bytes must end within the instance: offset 8 passes for a 12-byte instance and fails
    // for a 10-byte one; a failed write takes the same log line.
    if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(std::uint32_t) > cls->instanceSize ||
        !instance->writeUnsigned32(offset, contextId)) {
        log.write(fmt::format("  ERROR: WallpaperRemoteContextXPC layout unexpected (offset {}, size {})", offset,
                              cls->instanceSize));
        return std::nullopt;
    }
    log.trace([&] {
        return fmt::format("  Created WallpaperRemoteContextXPC (contextId: {}, offset: {})", contextId, offset);
    });
    return instance->toValue();
}

std::optional<kit::Value> createSnapshotXPC(const std::shared_ptr<surfaces::IOSurface>& surface,
                                            const RemoteObjectSources& sources) {
    ExtensionLog& log = logOf(sources);
    const kit::ClassInfo* cls = classesOf(sources).lookUpClass(remoteObjects::snapshotClass);
    auto instance = cls ? kit::RawInstance::create(*cls) : std::nullopt;
    if (!instance || !surface) {
        log.write("  [Snapshot] Failed to create WallpaperSnapshotXPC");
        return std::nullopt;
    }
    // Sixteen bytes leave 8 after the 8-byte header for the surface reference stored at offset 8.
    if (cls->instanceSize < 16 || !instance->storeReference(remoteObjects::headerSize, surface->toValue())) {
        log.write(fmt::format("  [Snapshot] WallpaperSnapshotXPC layout unexpected (size {})", cls->instanceSize));
        return std::nullopt;
    }
    return instance->toValue();
}

std::optional<kit::Value> createSnapshotViaRuntime(const std::optional<std::filesystem::path>& videoURL,
                                                   const std::optional<media::MediaTime>& currentTime,
                                                   const RemoteObjectSources& sources) {
    ExtensionLog& log = logOf(sources);
    // An explicit URL wins; otherwise the lookup's current video is used.
    const std::optional<std::filesystem::path> video = videoURL ? videoURL : findVideoURL(sources.lookup);
    if (!video) {
        log.write("  [Snapshot] No video file found");
        return std::nullopt;
    }

    const double duration = videoDuration(*video);
    std::optional<double> elapsed;
    // A time that is not numeric counts as no time at all.
    if (currentTime && currentTime->isNumeric()) elapsed = currentTime->seconds();
    // The time as a 600-timescale media time asks for it.
    const double seconds = media::MediaTime::seconds(NativeSnapshotTime::seconds(elapsed, duration), 600).seconds();

    RgbImage frame;
    try {
        // Full size, turned upright as the file asks.
        frame = videoFrames::frameAt(*video, seconds, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    } catch (const std::exception& failure) {
        log.write(std::string("  [Snapshot] Failed to get video frame: ") + failure.what());
        return std::nullopt;
    }

    // The surface takes the decoded frame's exact size.
    const auto surface = surfaces::IOSurface::create(frame.width, frame.height);
    if (!surface) {
        log.write("  [Snapshot] Failed to create IOSurface");
        return std::nullopt;
    }
    // Opaque BGRA, so premultiplied alpha changes nothing; the rows are the surface's own.
    for (int y = 0; y < frame.height; ++y) {
        // Frame rows are packed at width * 3 bytes, while surface rows step by bytesPerRow, which
        // can exceed width * 4.
        const std::uint8_t* from = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width * 3;
        std::uint8_t* to = surface->baseAddress() + static_cast<std::size_t>(y) * surface->bytesPerRow();
        for (int x = 0; x < frame.width; ++x, from += 3, to += 4) {
            // RGB becomes BGRA with full alpha.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 0xFF;
        }
    }

    // createSnapshotXPC writes its own log line when it fails.
    auto snapshot = createSnapshotXPC(surface, sources);
    if (!snapshot) return std::nullopt;
    log.trace([&] { return fmt::format("  [Snapshot] Created WallpaperSnapshotXPC {}x{}", frame.width, frame.height); });
    return snapshot;
}

}  // namespace vividra::extension
