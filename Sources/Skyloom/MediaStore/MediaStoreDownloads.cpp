// What the user has on disk: download records, storage totals, downloaded ids, and the
// removal of downloaded originals (one file, one wallpaper's, retired wallpapers').
#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "Platform/FileSystem/StandardPath.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/MediaStore/MediaStoreState.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace fs = std::filesystem;
using Path = MediaStore::Path;
using State = MediaStore::State;

namespace {

// The date of a file whose modification date cannot be read: 0001-01-01 00:00:00 UTC.
constexpr double distantPast = -62'135'769'600.0;

// Whether the text names an item as one entry of a folder's listing: a regular file,
// counted by its size (links and folders count 0).
std::int64_t entrySize(const fs::directory_entry& entry) {
    std::error_code error;
    // is_regular_file follows links, so a link to a regular file passes it; the is_symlink test is
    // what gives such a link 0. A failed type check leaves is_regular_file false, so that entry
    // also counts 0.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) return 0;
    // On failure file_size returns the all-ones value, which the error check turns into 0 instead
    // of a huge or negative byte count.
    const auto size = entry.file_size(error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The entries of a folder, not descending; a folder that cannot be listed has none.
std::vector<fs::directory_entry> entries(const Path& folder) {
    std::vector<fs::directory_entry> listed;
    std::error_code error;
    // The non-throwing constructor is used, so a missing or unreadable folder sets error and gives
    // an empty list instead of throwing.
    fs::directory_iterator iterator(folder, error);
    if (error) return listed;
    // A failed increment sets error, and the check below ends the listing there, keeping the
    // entries already read.
    for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
        if (error) break;
        listed.push_back(*iterator);
    }
    return listed;
}

std::int64_t folderSize(const Path& folder) {
    std::int64_t total = 0;
    // Only the top level is counted, and entrySize gives folders 0. For example, files of 10 and
    // 20 bytes beside a subfolder total 30.
    for (const auto& entry : entries(folder)) total += entrySize(entry);
    return total;
}

// The id a file name gives: the name without its last extension.
std::string idOf(const Path& file) { return file.stem().string(); }

// The catalogue's file name of each id's original, when it is one plain name.
std::map<std::string, std::set<std::string>> idsByCatalogueName(const MediaManifest* manifest) {
    std::map<std::string, std::set<std::string>> map;
    if (!manifest) return map;
    // Ids whose originals share one file name are collected in one set. Without a catalogue the
    // map is empty.
    for (const auto& [id, assets] : manifest->assets) map[assets.original.filename()].insert(id);
    return map;
}

std::optional<std::string> catalogueName(const MediaManifest* manifest, const std::string& id) {
    const WallpaperAssets* entry = mediaStore::entryFor(manifest, id);
    if (!entry) return std::nullopt;
    std::string name = entry->original.filename();
    // A name that fails isPlainFileName yields no candidate, so only accepted names are ever
    // joined to the downloads folder.
    if (!MediaStore::isPlainFileName(name)) return std::nullopt;
    return name;
}

// Removes a file or a link itself, never a folder (which fails with "is a directory").
// False when nothing was there.
bool removeEntry(const Path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is removed as a link while a
    // real folder throws. A failed lookup gives a status that does not exist, so the result is
    // false.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) return false;
    if (fs::is_directory(status)) {
        throw fs::filesystem_error("Cannot remove a folder", path, std::make_error_code(std::errc::is_a_directory));
    }
    // This remove has no error_code, so a failure throws filesystem_error. removeDownload and
    // removeDownloadFile let it propagate, while discardRetired catches it and goes on.
    return fs::remove(path);
}

DownloadRetention::DownloadRecord recordOf(const fs::directory_entry& entry, std::set<std::string> ids) {
    DownloadRetention::DownloadRecord record;
    record.identifiers = std::move(ids);
    record.filename = entry.path().filename().string();
    record.bytes = entrySize(entry);
    std::error_code error;
    const auto modified = entry.last_write_time(error);
    // The write time is converted from file_clock to system time, counted in seconds since 1970 as
    // a double. When it cannot be read, the record gets distantPast and its bytes are zeroed
    // below.
    record.downloadedAt = error ? distantPast
                                : std::chrono::duration<double>(
                                      std::chrono::file_clock::to_sys(modified).time_since_epoch())
                                      .count();
    if (error) record.bytes = 0;
    return record;
}

}  // namespace

bool MediaStore::isWallpaperID(std::string_view text) {
    std::string_view digits = text;
    // Only one leading sign is allowed, followed by decimal digits only. Because digits is then
    // non-empty, text.front() at the next step is never read on an empty string.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::int64_t value = 0;
    // from_chars accepts '-' but not '+', so only '+' is dropped. For example, "+12" parses 12 and
    // is true, "-" is false, and a 20-digit number is false (out of range).
    const std::string_view parsed = text.front() == '+' ? text.substr(1) : text;
    const auto result = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    return result.ec == std::errc() && result.ptr == parsed.data() + parsed.size();
}

QCoro::Task<MediaStore::StorageBytes> MediaStore::storageBytes() const {
    return mediaStore::onExecutor(state_, {}, [](State& state, mediaStore::Turn&, std::stop_token) {
        // The second figure is the preview cache plus the poster cache, each counted only at its
        // top level.
        return StorageBytes{folderSize(state.dataRoot / downloadsFolder),
                            folderSize(state.dataRoot / previewCacheFolder) +
                                folderSize(state.dataRoot / posterCacheFolder)};
    });
}

QCoro::Task<std::vector<DownloadRetention::DownloadRecord>> MediaStore::downloadRecords() const {
    return mediaStore::onExecutor(state_, {}, [](State& state, mediaStore::Turn&, std::stop_token) {
        const auto byName = idsByCatalogueName(state.manifest.get());
        std::vector<DownloadRetention::DownloadRecord> records;
        for (const auto& entry : entries(state.dataRoot / downloadsFolder)) {
            const std::string extension = entry.path().extension().string();
            // Only originals ending exactly in .mp4 or .mov (case-sensitive) become records.
            if (extension != ".mp4" && extension != ".mov") continue;
            const auto found = byName.find(entry.path().filename().string());
            // A file named in the catalogue takes every id that shares that name. Otherwise its
            // stem is the id, so "123.mp4" gives {"123"}.
            std::set<std::string> ids =
                found != byName.end() ? found->second : std::set<std::string>{idOf(entry.path())};
            // One non-numeric id drops the whole record. For example, an unlisted "clip.mov" gives
            // "clip" and is skipped.
            if (!std::ranges::all_of(ids, [](const std::string& id) { return isWallpaperID(id); })) continue;
            records.push_back(recordOf(entry, std::move(ids)));
        }
        return records;
    });
}

QCoro::Task<std::set<std::string>> MediaStore::downloadIDs() const {
    return mediaStore::onExecutor(state_, {}, [](State& state, mediaStore::Turn&, std::stop_token) {
        std::set<std::string> ids;
        std::vector<Path> folders;
        // The library folder is searched only when a library root is set.
        if (state.libraryRoot) folders.push_back(*state.libraryRoot / libraryMediaFolder);
        folders.push_back(state.dataRoot / downloadsFolder);
        folders.push_back(state.resourceRoot / seedFolder);
        for (const Path& folder : folders) {
            for (const auto& entry : entries(folder))
                if (entry.path().extension() == ".mp4") ids.insert(idOf(entry.path()));
        }
        if (state.manifest) {
            for (const auto& [id, assets] : state.manifest->assets) {
                const std::string name = assets.original.filename();
                // The catalogue check lets an id count even when its file name differs from the
                // id.
                if (isPlainFileName(name) && mediaStore::itemExists(state.dataRoot / downloadsFolder / name))
                    ids.insert(id);
            }
        }
        // The filter runs last, so stems such as "clip" from any of the folders are dropped.
        std::erase_if(ids, [](const std::string& id) { return !isWallpaperID(id); });
        return ids;
    });
}

QCoro::Task<void> MediaStore::removeDownloadFile(std::string name) {
    return mediaStore::onExecutor(state_, {}, [name](State& state, mediaStore::Turn& turn, std::stop_token) {
        const Path downloads = state.dataRoot / downloadsFolder;
        const Path target = downloads / name;
        // Both the name check and the comparison of standardized parents must pass, so the target
        // stays directly inside the downloads folder.
        if (!isPlainFileName(name) ||
            platform::standardizedPath(target.parent_path()) != platform::standardizedPath(downloads)) {
            throw MediaFailure::invalid("Invalid download name.");
        }
        // When nothing was removed, the downloader is not told to forget anything.
        if (!removeEntry(target)) return;
        turn.await([&] { state.downloader.forget(target); });
    });
}

QCoro::Task<void> MediaStore::removeDownload(Wallpaper wallpaper) {
    return mediaStore::onExecutor(state_, {}, [wallpaper](State& state, mediaStore::Turn& turn, std::stop_token) {
        const Path downloads = state.dataRoot / downloadsFolder;
        const std::string id = wallpaper.id();
        std::vector<Path> candidates;
        // The catalogue name is tried first, then id.mp4. When both are the same path, the second
        // attempt finds nothing and is skipped.
        if (const auto name = catalogueName(state.manifest.get(), id)) candidates.push_back(downloads / *name);
        candidates.push_back(downloads / (id + ".mp4"));
        for (const Path& candidate : candidates) {
            if (!removeEntry(candidate)) continue;
            turn.await([&] { state.downloader.forget(candidate); });
        }
    });
}

QCoro::Task<void> MediaStore::discardRetired(std::vector<std::string> ids) {
    return mediaStore::onExecutor(state_, {}, [ids](State& state, mediaStore::Turn& turn, std::stop_token) {
        const Path downloads = state.dataRoot / downloadsFolder;
        // Removals are counted across all ids, so one notice covers the whole batch.
        long removed = 0;
        for (const std::string& id : ids) {
            // Only ids of a sign and digits are used to build paths, and the rest are skipped
            // without error.
            if (!isWallpaperID(id)) continue;
            std::vector<Path> candidates{downloads / (id + ".mp4"), downloads / (id + ".mov")};
            // The catalogue's own name of the original, from the catalogue in use and the
            // one it replaced (which still listed the wallpaper).
            for (const MediaManifest* manifest : {state.manifest.get(), state.previousManifest.get()}) {
                if (const auto name = catalogueName(manifest, id)) {
                    const Path candidate = downloads / *name;
                    // This avoids trying one file twice, for example when the catalogue name is
                    // itself "42.mp4".
                    if (std::ranges::find(candidates, candidate) == candidates.end()) candidates.push_back(candidate);
                }
            }
            for (const Path& candidate : candidates) {
                try {
                    if (!removeEntry(candidate)) continue;
                } catch (const fs::filesystem_error&) {
                    continue;
                }
                // The downloader forgets a path only after its file was actually removed, and only
                // then is the file counted.
                turn.await([&] { state.downloader.forget(candidate); });
                ++removed;
            }
        }
        // Nothing is logged when no file was removed.
        if (removed > 0) {
            Diagnostics::delivery().notice(
                fmt::format("discarded {} cached original(s) for retired wallpapers", removed));
        }
    });
}

}  // namespace vividra
