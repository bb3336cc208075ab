// Downloading the whole collection: every catalogue original not yet on this computer,
// confirmed by the user, one after another as the model's long operation, with its
// progress text, cancellation, and a scan and limit enforcement after each file.
#include <QLocale>
#include <QPointer>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/LatestValueRelay.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/ByteCount.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace {

// The long operation's `applyingID` while it runs.
constexpr std::string_view downloadAllID = "download-all";

// Where the run is: the file's position and its latest progress.
struct RunProgress {
    std::size_t position = 0;
    DownloadProgress progress;
};

// The whole percentage of a download: 0 without an expected size, at most 100.
long percentage(const DownloadProgress& progress) {
    if (progress.expected <= 0) return 0;
    const double fraction = std::min(static_cast<double>(progress.received) / static_cast<double>(progress.expected), 1.0);
    return static_cast<long>(std::trunc(fraction * 100.0));
}

}  // namespace

void AppModel::downloadAll() {
    WallpaperList missing;
    std::copy_if(catalog_.begin(), catalog_.end(), std::back_inserter(missing),
                 [&](const Wallpaper& wallpaper) { return !downloaded_.contains(wallpaper.id()); });
    if (missing.empty()) {
        notify("All originals are already available offline");
        return;
    }

    // The catalogue document's sizes, else the records' own.
    std::int64_t needed = 0;
    for (const Wallpaper& wallpaper : missing) {
        std::int64_t bytes = wallpaper.fileSize;
        if (deliveryManifest_) {
            if (const auto entry = deliveryManifest_->assets.find(wallpaper.id());
                entry != deliveryManifest_->assets.end()) {
                bytes = entry->second.original.bytes;
            }
        }
        needed = bytes > 0 && needed > std::numeric_limits<std::int64_t>::max() - bytes
                     ? std::numeric_limits<std::int64_t>::max()
                     : needed + bytes;
    }

    const std::int64_t limit = state_.settings.downloadLimitBytes;
    const bool fits = storageOriginalBytes_ <= std::numeric_limits<std::int64_t>::max() - needed &&
                      limit >= storageOriginalBytes_ + needed;
    if (limit > 0 && !fits) {
        setMessage(UserMessage::make(
            "Raise your download limit first",
            "The full collection needs about " + byteCount::fileStyle(needed) +
                " on top of what you already have, and your download limit is " + byteCount::fileStyle(limit) +
                ". Downloading it now would just delete most of it again. Change the limit under Downloads in "
                "Settings."));
        return;
    }

    const platform::Alert confirmation{
        .message = "Download the full collection?",
        .informative = "This downloads " +
                       QLocale().toString(static_cast<qlonglong>(missing.size())).toStdString() +
                       " wallpapers and uses approximately " + byteCount::fileStyle(needed) +
                       " of disk space. You can cancel and continue later.",
        .buttons = {"Download All", "Cancel"},
    };
    if (dialogs_.runModal(confirmation) != 0) return;

    cancelOperation();
    const std::string run = uuid::random();
    activeOperation_ = run;
    setApplyingID(std::string(downloadAllID));
    const TaskHandle handle;
    operationTask_ = handle;
    downloadEach(std::move(missing), run, handle.token());
}

QCoro::Task<void> AppModel::downloadEach(WallpaperList wallpapers, std::string run, std::stop_token stop) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const std::size_t count = wallpapers.size();

    // Progress comes from the downloader's threads; the main thread shows only the latest
    // report of the run, and only while the run is still the model's operation.
    const auto relay = std::make_shared<tasks::LatestValueRelay<RunProgress>>([model, run, count](RunProgress latest) {
        if (!model || model->activeOperation_ != run) return;
        model->setOperation(fmt::format("Downloading {} of {} \u00B7 {}%", latest.position + 1, count,
                                        percentage(latest.progress)));
    });

    bool complete = true;
    for (std::size_t position = 0; position < count; ++position) {
        if (stop.stop_requested()) {
            complete = false;
            break;
        }
        bool cancelled = false;
        std::optional<std::string> failure;
        try {
            co_await media->resolve(
                wallpapers[position], true,
                [relay, position](const DownloadProgress& progress) { relay->post({position, progress}); }, stop);
        } catch (const platform::Cancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!model) co_return;
        // A stopped run ends silently, whatever error its download ended with.
        if (stop.stop_requested()) cancelled = true;
        if (cancelled || failure) {
            if (!cancelled) setMessage(UserMessage::make("Download paused", *failure));
            complete = false;
            break;
        }
        co_await scanDownloads();
        if (!model) co_return;
        co_await enforceDownloadLimit();
        if (!model) co_return;
    }
    if (complete) notify("The full collection is available offline");

    // Another operation that took over keeps its own progress state.
    if (activeOperation_ == run) {
        setOperation(std::nullopt);
        setApplyingID(std::nullopt);
        activeOperation_.reset();
    }
}

}  // namespace vividra
