/*
 * Keeps one BMP still per video key in the agent's cache folder. A still's name is the SHA-256 hex
 * of the key, the display size in pixels, a 0 and the write time as the hex bits of seconds since
 * 2001, and stills are found again by the hash prefix. loadCachedSnapshotImage picks and decodes a
 * still for a choice. writeBMPSnapshot returns early when a still of the same hash and size
 * exists; otherwise it decodes the video's first frame, encodes it, removes the hash's older
 * stills and writes the new still and the version file atomically, all through the one descriptor
 * agentCacheFolder::open returns.
 */
#include "SkyloomExtension/Snapshots/SnapshotCache.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <exception>
#include <limits>
#include <vector>

#include "Media/VideoFrames.hpp"
#include "SkyloomExtension/Snapshots/AgentCacheFolder.hpp"
#include "SkyloomExtension/Snapshots/BitmapFile.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperExtensionKit/Runtime/AgentCache.hpp"

namespace vividra::extension {

namespace fs = std::filesystem;

namespace {

// 31 years with 8 leap days, 11323 days of 86400 seconds, between the Unix epoch and the start of
// 2001.
constexpr double secondsFrom1970To2001 = 978'307'200.0;

// References to the caller's sources or the shared defaults; only the cache root is held by value.
struct Resolved {
    WallpaperState& state;
    fs::path cacheRoot;
    const platform::Clock& clock;
    ExtensionLog& log;
};

Resolved resolve(const SnapshotCacheSources& sources) {
    return {sources.state ? *sources.state : WallpaperState::shared(),
            sources.cacheRoot ? *sources.cacheRoot : kit::agentCacheRoot(),
            sources.clock ? *sources.clock : platform::SystemClock::shared(),
            sources.log ? *sources.log : ExtensionLog::shared()};
}

bool isStill(std::string_view name) { return fs::path(name).extension() == snapshotCache::stillExtension; }

// A decimal integer as the platform's integer parsing takes it: an optional sign, then
// digits only, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars takes no '+', so one leading plus is stripped and "++5" or "+-5" refused; "+42"
    // gives 42, "-7" gives -7, "4x" and "" give none.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    // Empty parts are kept: "a--b" splits into "a", "" and "b", and text without the separator is
    // one part.
    for (;;) {
        const auto at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Whether `name`, a still of the key, was written for a display of exactly this size.
bool namesSize(std::string_view name, std::int64_t width, std::int64_t height) {
    // A still's stem has five dash parts (hash, width, height, 0, time); only parts 1 and 2 are
    // compared, so "h-2880-1800-0-t" matches 2880 by 1800.
    const auto parts = split(fs::path(name).stem().string(), '-');
    return parts.size() == 5 && decimal(parts[1]) == width && decimal(parts[2]) == height;
}

// The folder's entries; none (as empty) when it cannot be listed.
std::vector<std::string> listing(const platform::FolderHandle& folder) {
    // A listing that fails reads as empty, so the writer's skip check and removal then do nothing.
    try {
        return folder.entries();
    } catch (const fs::filesystem_error&) {
        return {};
    }
}

// A view over the vector's bytes, valid only while the vector lives.
std::string_view bytesOf(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

namespace snapshotCache {

std::string filename(std::string_view hash, std::int64_t displayPixelWidth, std::int64_t displayPixelHeight,
                     double secondsSince2001) {
    // {:016x} prints the double's IEEE bits as 16 hex digits: 1.0 becomes 3ff0000000000000.
    return fmt::format("{}-{}-{}-0-{:016x}{}", hash, displayPixelWidth, displayPixelHeight,
                       std::bit_cast<std::uint64_t>(secondsSince2001), stillExtension);
}

}  // namespace snapshotCache

std::string videoHash(std::string_view key) { return MediaIntegrity::sha256Hex(key); }

std::shared_ptr<const media::Image> loadCachedSnapshotImage(const std::optional<std::string>& choice,
                                                            const SnapshotCacheSources& sources) {
    const Resolved use = resolve(sources);
    const auto folderPath = use.state.cacheDirectoryURL();
    if (!folderPath) return nullptr;
    const auto folder = agentCacheFolder::open(*folderPath, use.cacheRoot, use.log);
    if (!folder) return nullptr;

    std::vector<std::string> entries;
    try {
        entries = folder->entries();
    } catch (const fs::filesystem_error&) {
        return nullptr;
    }
    std::vector<std::string> stills;
    for (auto& name : entries)
        if (isStill(name)) stills.push_back(std::move(name));
    if (stills.empty()) return nullptr;

    // Without a choice, or when no still carries its hash, the first still of the listing's order
    // is taken.
    const std::string* chosen = &stills.front();
    if (choice) {
        const std::string hash = videoHash(*choice);
        for (const auto& name : stills) {
            if (name.starts_with(hash)) {
                chosen = &name;
                break;
            }
        }
    }
    auto image = bitmapFile::read(*folder, *chosen);
    if (!image) {
        use.log.trace([&] { return "  [InitContent] Failed to decode cached BMP: " + *chosen; });
        return nullptr;
    }
    use.log.trace([&] {
        return fmt::format("  [InitContent] Loaded cached snapshot: {} ({}x{})", *chosen, image->width, image->height);
    });
    return image;
}

void writeBMPSnapshot(const fs::path& videoURL, const std::optional<std::string>& videoID,
                      std::int64_t displayPixelWidth, std::int64_t displayPixelHeight,
                      const SnapshotCacheSources& sources) {
    const Resolved use = resolve(sources);
    ExtensionLog& log = use.log;
    const auto folderPath = use.state.cacheDirectoryURL();
    if (!folderPath) {
        log.trace([] { return std::string("  [BMPCache] No cacheDirectoryURL, skipping"); });
        return;
    }
    const auto folder = agentCacheFolder::open(*folderPath, use.cacheRoot, log);
    if (!folder) return;

    // The same text loadCachedSnapshotImage hashes for a choice; without an ID the video's file
    // name is the key.
    const std::string key = videoID ? *videoID : videoURL.filename().string();
    const std::string hash = videoHash(key);

    for (const auto& name : listing(*folder)) {
        // Only a still of this hash and this exact size stops the write; one of another size is
        // replaced below.
        if (isStill(name) && name.starts_with(hash) && namesSize(name, displayPixelWidth, displayPixelHeight)) {
            log.trace([&] {
                return fmt::format("  [BMPCache] Existing BMP matches {}x{} for {}, skipping", displayPixelWidth,
                                   displayPixelHeight, videoID ? *videoID : "?");
            });
            return;
        }
    }

    RgbImage frame;
    try {
        frame = videoFrames::frameAt(videoURL, 0.0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    } catch (const std::exception& failure) {
        log.trace([&] { return std::string("  [BMPCache] Failed to get video frame: ") + failure.what(); });
        return;
    }

    const std::uint64_t row = bitmapFile::rowSize(static_cast<std::uint64_t>(frame.width));
    log.trace([&] {
        return fmt::format("  [BMPCache] Rendering {}x{} BGR24 ({} bytes, row={})", frame.width, frame.height,
                           row * static_cast<std::uint64_t>(frame.height), row);
    });
    std::vector<std::uint8_t> file;
    try {
        file = bitmapFile::encode(frame);
    } catch (const std::exception&) {
        log.trace([] { return std::string("  [BMPCache] CGContext render failed"); });
        return;
    }
    // Releases the decoded frame before writing, since the encoded file holds its pixels.
    frame = {};

    const std::string name = snapshotCache::filename(hash, displayPixelWidth, displayPixelHeight,
                                                     use.clock.now() - secondsFrom1970To2001);
    // Every still of the hash goes, whatever its size, and only after encoding succeeded, so a
    // failed render leaves the old still in place.
    for (const auto& entry : listing(*folder))
        if (isStill(entry) && entry.starts_with(hash)) folder->removeAll(entry);

    try {
        // A failed write is only logged; the version file below is written either way.
        folder->writeAtomically(name, bytesOf(file));
        log.trace([&] { return fmt::format("  [BMPCache] Wrote {} bytes → {}", file.size(), name); });
    } catch (const std::exception& failure) {
        log.trace([&] { return std::string("  [BMPCache] Write failed: ") + failure.what(); });
    }
    try {
        folder->writeAtomically(snapshotCache::versionFilename, snapshotCache::versionContent);
    } catch (const std::exception& failure) {
        log.trace([&] { return std::string("  [BMPCache] cacheVersion.db failed: ") + failure.what(); });
    }
}

}  // namespace vividra::extension
