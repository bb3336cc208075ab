#pragma once
// The still-frame cache in the agent's cache folder: per video key one uncompressed BMP of
// the video's first frame, named "<hash>-<display width>-<display height>-0-<stamp>.bmp",
// and the version file "cacheVersion.db". An acquire shows the cached still first and
// then writes a fresh one for the surface's size in the background. The folder listing is
// the whole state; every write is atomic.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Time/Clock.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"

namespace vividra::extension {

class WallpaperState;

// Where the cache's functions find the folder, the time and the log. Unset: the shared
// registry (its cache folder from the last acquire), the agent's cache root, the system
// clock and the shared log.
struct SnapshotCacheSources {
    WallpaperState* state = nullptr;
    std::optional<std::filesystem::path> cacheRoot;
    const platform::Clock* clock = nullptr;
    ExtensionLog* log = nullptr;
};

namespace snapshotCache {

inline constexpr std::string_view versionFilename = "cacheVersion.db";
inline constexpr std::string_view versionContent = R"({"version":2})";
inline constexpr std::string_view stillExtension = ".bmp";

// "<hash>-<width>-<height>-0-<stamp>.bmp"; the stamp is the 64-bit pattern of
// `secondsSince2001` as a double, in 16 lower-case hexadecimal digits.
std::string filename(std::string_view hash, std::int64_t displayPixelWidth, std::int64_t displayPixelHeight,
                     double secondsSince2001);

}  // namespace snapshotCache

// The SHA-256 of `key`'s UTF-8 bytes as 64 lower-case hexadecimal digits: the name prefix of
// the key's stills.
std::string videoHash(std::string_view key);

// The cached still to show first for `choice`, the choice as the agent's request named it
// (the text the writer is given for the surface): the first still of the listing whose name
// begins with the choice's hash, else (and for no choice) the first still of the listing,
// whatever video it shows. None without a usable cache folder, without stills, or when the
// chosen file is no BMP the reader takes (logged in verbose mode). Blocking; the caller's
// thread (the lifecycle queue).
std::shared_ptr<const media::Image> loadCachedSnapshotImage(const std::optional<std::string>& choice,
                                                            const SnapshotCacheSources& sources = {});

// Writes the still of `videoURL` (its frame at time 0, turned upright, at the video's own
// size) for the key `videoID` (else the video's file name) and a display of the given
// pixel size, unless a still of the key for that size is there already; removes the key's
// other stills first, then rewrites "cacheVersion.db". Blocking and never throws: every
// outcome is a verbose log line. Run it off the lifecycle queue (the shared worker pool).
void writeBMPSnapshot(const std::filesystem::path& videoURL, const std::optional<std::string>& videoID,
                      std::int64_t displayPixelWidth, std::int64_t displayPixelHeight,
                      const SnapshotCacheSources& sources = {});

}  // namespace vividra::extension
