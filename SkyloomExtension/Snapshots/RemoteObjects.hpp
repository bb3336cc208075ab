#pragma once
// The two reply objects of the wallpaper framework that the extension makes itself: the
// remote-context object naming a surface's layer context (made raw from the framework's
// class, its one field written after a layout check), and the snapshot object holding a
// BGRA picture surface of a video's frame at the surface's playing position.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "SkyloomExtension/Library/VideoLookup.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "WallpaperExtensionKit/Media/MediaTime.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"
#include "WallpaperExtensionKit/Surfaces/IOSurface.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::extension {

// Where the objects' classes, the current video and the lines come from. Unset: the class
// registry of the running executable's bundle, the video lookup's defaults and the shared log.
struct RemoteObjectSources {
    kit::ClassRegistry* classes = nullptr;
    VideoLookupSources lookup;
    ExtensionLog* log = nullptr;
};

namespace remoteObjects {
inline constexpr const char* remoteContextClass = "WallpaperRemoteContextXPC";
inline constexpr const char* snapshotClass = "WallpaperSnapshotXPC";
// Where an object's first field lies: right after its 8-byte header.
inline constexpr std::ptrdiff_t headerSize = 8;
}  // namespace remoteObjects

// A new "WallpaperRemoteContextXPC" holding `contextId` in its "box" (offset 8 when the class
// names no such field); none, with its log line, when the class is missing or the 4 bytes
// do not fit inside its instance. Any thread.
std::optional<kit::Value> createRemoteContextXPC(std::uint32_t contextId, const RemoteObjectSources& sources = {});

// A new "WallpaperSnapshotXPC" holding `surface` in the slot after its header; none, with
// its log line, when the class is missing or its instances are smaller than 16 bytes.
std::optional<kit::Value> createSnapshotXPC(const std::shared_ptr<surfaces::IOSurface>& surface,
                                            const RemoteObjectSources& sources = {});

// The snapshot of `videoURL` (else the current video): its frame at `currentTime` modulo the
// video's duration (0 s without a time, or when the duration cannot be had), upright, at full
// size, in a new BGRA surface. None, with its log line, when there is no video, no frame or
// no object. Blocking: run it off the lifecycle queue.
std::optional<kit::Value> createSnapshotViaRuntime(const std::optional<std::filesystem::path>& videoURL,
                                                   const std::optional<media::MediaTime>& currentTime,
                                                   const RemoteObjectSources& sources = {});

}  // namespace vividra::extension
