// The download library: which originals and previews are on this computer and what they
// take, which downloads could go, the download limit with its eviction of the coldest
// downloads, reclaiming space and removing one download.
#include <QPointer>

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Policies/DownloadRetention.hpp"
#include "WallpaperCore/Support/ByteCount.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// Byte sums stop at the largest count instead of overflowing.
std::int64_t saturatingAdd(std::int64_t total, std::int64_t bytes) {
    // With `bytes` positive, `total + bytes` would pass the maximum exactly when `total > max -
    // bytes`, so the test runs without ever forming the overflowing sum. Zero or negative `bytes`
    // go straight to the addition. For example, `total = max - 5` and `bytes = 10` returns `max`.
    if (bytes > 0 && total > std::numeric_limits<std::int64_t>::max() - bytes) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return total + bytes;
}

// The catalogue's size of a wallpaper's original; 0 when the catalogue does not list it.
std::int64_t originalBytes(const std::optional<MediaManifest>& manifest, const std::string& id) {
    // Without a catalogue document every size is 0, so byte totals built from this helper then
    // count nothing.
    if (!manifest) return 0;
    const auto entry = manifest->assets.find(id);
    return entry == manifest->assets.end() ? 0 : entry->second.original.bytes;
}

}  // namespace

// The selected wallpaper's id, or none without a selection. Every retention rule below receives it
// along with the state.
std::optional<std::string> AppModel::viewingID() const {
    if (!selection_) return std::nullopt;
    return selection_->id();
}

// ---- Scan and storage totals ----

QCoro::Task<void> AppModel::scanDownloads() {
    // The body runs inside a `libraryScan` performance measurement. Callers await it before
    // enforcing the limit or reporting totals.
    return Diagnostics::measureAsync(PerformanceSpan::libraryScan, "", std::nullopt,
                                     [this] { return scanDownloadsBody(); });
}

QCoro::Task<void> AppModel::scanDownloadsBody() {
    // The store's answers are awaited one after another; each is stored as it comes,
    // while the model still exists.
    const QPointer<AppModel> model(this);
    // The store is held by its own shared pointer, so it outlives each suspension even if the
    // model goes away meanwhile.
    const std::shared_ptr<MediaStore> media = media_;
    // The three answers come in this order: the downloaded ids, then the preview ids, then the
    // byte totals. Each is applied only after checking that the model still exists.
    IDSet ids = co_await media->downloadIDs();
    if (!model) co_return;
    setDownloaded(std::move(ids));
    IDSet previews = co_await media->previewIDs();
    if (!model) co_return;
    setAvailablePreviews(std::move(previews));
    const MediaStore::StorageBytes bytes = co_await media->storageBytes();
    if (!model) co_return;
    setStorageOriginalBytes(bytes.originals);
    setStorageCacheBytes(bytes.previews);
    // This runs last because it reads the `downloaded_` set stored above. Its byte total also
    // feeds `downloadLimitDetail` along with `storageOriginalBytes_`.
    refreshReclaimable();
}

void AppModel::refreshReclaimable() {
    // std::set keeps the ids in ascending byte order: "10" before "9".
    IDList ids;
    // Retention's candidates are narrowed to wallpapers the catalogue knows and whose original
    // file is really on disk.
    for (const std::string& id : DownloadRetention::reclaimable(downloaded_, state_, viewingID())) {
        const Wallpaper* found = findWallpaper(id);
        if (found != nullptr && canRemoveDownload(*found)) ids.push_back(id);
    }
    std::int64_t bytes = 0;
    // Ids the catalogue document does not list add 0, so `reclaimableBytes_` can be less than what
    // removing them would free.
    for (const std::string& id : ids) bytes = saturatingAdd(bytes, originalBytes(deliveryManifest_, id));
    setReclaimableDownloads(std::move(ids));
    setReclaimableBytes(bytes);
}

bool AppModel::canRemoveDownload(const Wallpaper& wallpaper) const {
    // Two candidate names are tried: the catalogue's own filename for the original, then
    // "<id>.mp4". The answer is true as soon as either one is found.
    const std::string id = wallpaper.id();
    std::vector<std::string> names;
    if (deliveryManifest_) {
        if (const auto entry = deliveryManifest_->assets.find(id); entry != deliveryManifest_->assets.end()) {
            names.push_back(entry->second.original.filename());
        }
    }
    names.push_back(id + ".mp4");
    const fs::path downloads = dataRoot_ / MediaStore::downloadsFolder;
    for (const std::string& name : names) {
        // Only a file directly inside "Downloads" counts, as the store removes only such.
        if (!MediaStore::isPlainFileName(name)) continue;
        std::error_code error;
        // `symlink_status` does not follow a link, so a link directly in the folder counts even
        // when its target is gone. The error-code overload turns an unreadable path into "not
        // there" instead of an exception.
        const fs::file_status status = fs::symlink_status(downloads / name, error);
        if (!error && fs::exists(status) && !fs::is_directory(status)) return true;
    }
    return false;
}

void AppModel::setOriginalQuality(bool value) {
    // The state is copied, changed and handed back whole, as every setting change in this file
    // does.
    PersistentState next = state_;
    next.settings.originalQuality = value;
    setState(std::move(next));
}

// ---- The download limit ----

void AppModel::setDownloadLimitBytes(std::int64_t value) {
    // The new limit is stored before the rescan and enforcement below, because enforcement reads
    // it from `state_`.
    PersistentState next = state_;
    next.settings.downloadLimitBytes = value;
    setState(std::move(next));
    rescanAndEnforce();
}

QCoro::Task<void> AppModel::rescanAndEnforce() {
    // The rescan runs first, so the totals shown are current even when enforcement then evicts
    // nothing.
    const QPointer<AppModel> model(this);
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
}

IDSet AppModel::protectedDownloads() const { return DownloadRetention::inUse(state_, viewingID()); }

QCoro::Task<void> AppModel::enforceDownloadLimit() {
    // A diagnostic run never evicts anything.
    if (isDiagnosticRun()) co_return;
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    // Eviction is decided on the store's own records of the files, fetched now, not on the totals
    // from the last scan.
    const auto records = co_await media->downloadRecords();
    if (!model) co_return;
    // Decided on the records and the state of this moment.
    const auto evictions =
        DownloadRetention::evictions(records, state_.settings.downloadLimitBytes, state_, viewingID());
    // With nothing to evict, there is no rescan and no notification.
    if (evictions.empty()) co_return;

    std::int64_t freed = 0;
    // Each eviction is tried on its own, and a failure is only logged. `freed` counts successes
    // only: with records of 100, 200 and 300 bytes where the second fails, it ends at 400.
    for (const DownloadRetention::DownloadRecord& record : evictions) {
        bool removed = false;
        try {
            co_await media->removeDownloadFile(record.filename);
            removed = true;
        } catch (const std::exception&) {
        }
        // If the model went away during the removal, the loop stops here, without a rescan.
        if (!model) co_return;
        if (removed) {
            freed = saturatingAdd(freed, record.bytes);
        } else {
            Diagnostics::delivery().error(fmt::format("could not evict {} to meet the download limit", record.filename));
        }
    }
    // When every removal failed, nothing is rescanned or announced; only the logged errors remain.
    if (freed <= 0) co_return;
    Diagnostics::delivery().notice(
        fmt::format("download limit freed {} bytes from {} original(s)", freed, evictions.size()));
    // The rescan comes before the notification, so the totals on screen already show the freed
    // space.
    co_await scanDownloads();
    if (!model) co_return;
    notify("Freed " + byteCount::fileStyle(freed) + " to stay under your " +
           byteCount::fileStyle(state_.settings.downloadLimitBytes) + " limit");
}

std::string AppModel::downloadLimitDetail() const {
    const std::string used = byteCount::fileStyle(storageOriginalBytes_);
    const std::int64_t limit = state_.settings.downloadLimitBytes;
    // A limit of 0 or below means there is no limit.
    if (limit <= 0) return used + " downloaded \u00B7 no limit, so originals stay until you reclaim them";
    // "Pinned" is what retention keeps no matter what. For example, 5 GB stored with 1 GB
    // reclaimable gives 4 GB pinned, so a 3 GB limit shows the "above the limit" text. The clamp
    // at 0 covers a catalogue size total that exceeds the measured disk total.
    const std::int64_t pinned = std::max<std::int64_t>(0, storageOriginalBytes_ - reclaimableBytes_);
    if (limit < pinned) {
        return used + " downloaded \u00B7 above the " + byteCount::fileStyle(limit) +
               " limit because saved and in-use wallpapers need " + byteCount::fileStyle(pinned) +
               " on their own. Those are never removed.";
    }
    return used + " of " + byteCount::fileStyle(limit) +
           " \u00B7 wallpapers you have not saved are removed automatically, coldest first";
}

// ---- Reclaiming space and removing one download ----

void AppModel::reclaimDownloadSpace() {
    // Each wallpaper with the catalogue's size of its original, taken now.
    std::vector<std::pair<Wallpaper, std::int64_t>> wallpapers;
    for (const std::string& id : reclaimableDownloads_) {
        // Ids the catalogue no longer finds are dropped. If none remain, no task starts and no
        // message appears.
        if (const Wallpaper* found = findWallpaper(id)) wallpapers.emplace_back(*found, originalBytes(deliveryManifest_, id));
    }
    if (wallpapers.empty()) return;
    reclaim(std::move(wallpapers));
}

// The files are removed one after another, and the loop carries on past failures, keeping only the
// last error's text. Afterwards it rescans, enforces the limit and reports what really went.
QCoro::Task<void> AppModel::reclaim(std::vector<std::pair<Wallpaper, std::int64_t>> wallpapers) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    int removed = 0;
    std::int64_t freed = 0;
    std::optional<std::string> lastFailure;
    for (const auto& [wallpaper, bytes] : wallpapers) {
        try {
            co_await media->removeDownload(wallpaper);
            ++removed;
            freed = saturatingAdd(freed, bytes);
        } catch (const std::exception& error) {
            lastFailure = error.what();
            Diagnostics::delivery().error(fmt::format("could not remove download for {}", wallpaper.id()));
        }
        // The check comes after every removal, successful or not, since each await can outlive the
        // model.
        if (!model) co_return;
    }
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
    if (!model) co_return;
    // Only what was really removed is reported and counted.
    if (removed == 0) {
        setMessage(UserMessage::make("Could not reclaim space", lastFailure.value_or("")));
        co_return;
    }
    count("downloads_reclaimed");
    // The plural follows the count: 1 gives "wallpaper" and 3 gives "wallpapers".
    notify(fmt::format("Freed {} from {} wallpaper{}", byteCount::fileStyle(freed), removed, removed == 1 ? "" : "s"));
}

void AppModel::removeDownload(const Wallpaper& wallpaper) {
    // The guard runs synchronously, before any removal task starts. A wallpaper in use is refused
    // with a message instead.
    const IDSet inUse = protectedDownloads();
    const std::string id = wallpaper.id();
    // Two catalogue entries may share one original file: it is in use when any entry in
    // use has the same original.
    bool used = false;
    if (deliveryManifest_) {
        const auto& assets = deliveryManifest_->assets;
        if (const auto entry = assets.find(id); entry != assets.end()) {
            // Originals are compared by their SHA-256 digest. If entries A and B have the same
            // digest and B is in use, removing A is refused.
            const std::string& digest = entry->second.original.sha256;
            used = std::any_of(inUse.begin(), inUse.end(), [&](const std::string& other) {
                const auto found = assets.find(other);
                return found != assets.end() && found->second.original.sha256 == digest;
            });
        }
    }
    // Checking the plain id covers a missing catalogue document and ids it does not list.
    if (!used) used = inUse.contains(id);
    if (used) {
        setMessage(UserMessage::make("Wallpaper in use",
                                     "Remove this wallpaper from its display, playlist, or schedule before deleting "
                                     "the download."));
        return;
    }
    removeUnusedDownload(wallpaper);
}

QCoro::Task<void> AppModel::removeUnusedDownload(Wallpaper wallpaper) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    std::optional<std::string> failure;
    // If removal fails, only the message is shown: no rescan, no limit enforcement, no
    // notification.
    try {
        co_await media->removeDownload(wallpaper);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!model) co_return;
    if (failure) {
        setMessage(UserMessage::make("Could not remove download", *failure));
        co_return;
    }
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
    if (!model) co_return;
    notify("Download removed");
}

}  // namespace vividra
