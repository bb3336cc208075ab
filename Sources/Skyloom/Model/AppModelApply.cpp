// Applying a wallpaper: the synchronous start (cancel the running operation, choose the
// screens, show the progress text), the task that obtains the original and shows it on
// the system path or with the own engine, and the finish that records the assignments.
// Also the screens an apply reaches, whether a wallpaper is applied, and the desktop
// pictures remembered from before the first apply.
#include <QByteArray>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

constexpr const char* applyFailureTitle = "Wallpaper could not be applied";

// "Downloading <title> · <whole percent>%": 999 of 1000 bytes is 99, never rounded up.
std::string downloadingText(const std::string& title, const DownloadProgress& progress) {
    const auto percent = static_cast<std::int64_t>(progress.fraction() * 100.0);
    return "Downloading " + title + " \u00B7 " + std::to_string(percent) + "%";
}

// The absolute address of a local file, every byte outside the unreserved set and "/"
// percent-encoded, so that any file name survives the round trip.
std::string fileAddress(const fs::path& file) {
    const QByteArray path = QByteArray::fromStdString(fs::absolute(file).string());
    return "file://" + path.toPercentEncoding("/").toStdString();
}

std::vector<std::string> displayKeys(const ScreenList& screens) {
    std::vector<std::string> keys;
    keys.reserve(screens.size());
    for (const auto& screen : screens) keys.push_back(DesktopEngine::screenID(screen));
    return keys;
}

bool allServed(const std::vector<std::string>& keys, const IDSet& served) {
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return served.contains(key); });
}

}  // namespace

void AppModel::apply(const Wallpaper& wallpaper, std::optional<std::string> target, bool manual) {
    ++restorationGeneration_;
    if (operationTask_) operationTask_->cancel();
    const std::string operationID = uuid::random();
    activeOperation_ = operationID;

    ScreenList screens = targetScreens(target);
    if (screens.empty()) {
        cancelOperation();
        setMessage(UserMessage::make("Display unavailable", "Connect the selected display or choose All Displays."));
        return;
    }
    setApplyingID(wallpaper.id());
    setOperation("Preparing " + wallpaper.title + "\u2026");

    // The handle is in place before the task runs: it may reach its first wait at once.
    const TaskHandle handle;
    operationTask_ = handle;
    runApply(wallpaper, operationID, std::move(screens), manual, handle.token());
}

// The task keeps its own references to the services it awaits; after every wait it goes
// on only while the model exists, and changes the model only while the apply is current
// (a newer apply or a cancellation took over otherwise).
QCoro::Task<void> AppModel::runApply(Wallpaper wallpaper, std::string operationID, ScreenList screens, bool manual,
                                     std::stop_token stop) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const std::shared_ptr<DesktopEngine> engine = engine_;
    const std::string id = wallpaper.id();
    const std::vector<std::string> keys = displayKeys(screens);

    // The task starts once apply() has returned, and ends when the model went meanwhile.
    co_await tasks::nextTurn();
    if (!model) co_return;

    Pictures pictures;
    std::exception_ptr failure;
    try {
        const fs::path file = co_await media->resolve(wallpaper, true, downloadProgress(operationID, wallpaper.title),
                                                      stop);
        if (!model) co_return;
        if (wallpaper.durationSeconds > 0) {
            // Only its success counts: a file the player cannot open goes no further.
            co_await MediaStore::videoInfo(file, stop);
            if (!model) co_return;
        }
        platform::checkCancellation(stop);
        if (!isCurrentOperation(operationID)) co_return;

        pictures = previousDesktops(screens);
        if (takesSystemPath(wallpaper)) {
            const bool current = co_await showOnSystemPath(wallpaper, file, operationID, screens, manual, stop);
            if (!model || !current) co_return;
        } else {
            co_await engine->apply(wallpaper, file, screens,
                                   [model, operationID] { return model && model->isCurrentOperation(operationID); },
                                   stop);
            if (!model) co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const platform::Cancelled&) {
            // A cancellation is never reported.
        } catch (const std::exception& error) {
            if (isCurrentOperation(operationID)) fail(applyFailureTitle, error);
        }
        endOperation(operationID);
        co_return;
    }

    // The finish runs to its end even when a newer apply started meanwhile; only the
    // end of the operation is left to the newer one.
    commitPreviousDesktops(pictures);
    for (const std::string& key : keys) {
        PersistentState next = state_;
        next.assignments[key] = id;
        setState(std::move(next));
    }
    {
        PersistentState next = state_;
        next.recordRecent(id);
        setState(std::move(next));
    }
    count("wallpapers_applied");
    if (manual) stopAutomation();
    // The apply may have downloaded an original.
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
    if (!model) co_return;
    const bool awaitsSystemSetup = takesSystemPath(wallpaper) && !allServed(keys, nativeDesktopDisplays_);
    notify(awaitsSystemSetup ? std::string("Wallpaper ready \u2014 complete native desktop setup")
                             : wallpaper.title + " applied");
    if (!manual) prefetchNextPlaylist();
    endOperation(operationID);
}

QCoro::Task<bool> AppModel::showOnSystemPath(Wallpaper wallpaper, fs::path file, std::string operationID,
                                             ScreenList screens, bool manual, std::stop_token stop) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<NativeDesktopService> native = nativeDesktop_;
    const std::shared_ptr<DesktopEngine> engine = engine_;
    const std::vector<std::string> keys = displayKeys(screens);

    const std::string videoID = co_await prepareNativeVideo(wallpaper, file, stop);
    if (!model) co_return false;
    platform::checkCancellation(stop);
    if (!isCurrentOperation(operationID)) co_return false;

    native->publish(videoID, keys, state_.settings, manuallyPaused_);
    // The extension shows the video there now; the own windows would cover it.
    for (const std::string& key : keys) engine->stop(key);
    refreshNativeStatus();
    // Automation never rewrites the system wallpaper store.
    if (!manual || allServed(keys, nativeDesktopDisplays_)) co_return true;

    // A failure here leaves the published configuration and the closed own windows as
    // they are; the apply records nothing.
    co_await lockScreenService().registerExtension(stop);
    if (!model) co_return false;
    platform::checkCancellation(stop);
    if (!isCurrentOperation(operationID)) co_return false;
    std::optional<NativeDesktopAdvisory> advisory;
    if (deliveryManifest_) advisory = deliveryManifest_->nativeDesktop;
    // The selection runs to its end: cut short, it would put the old store back while a
    // newer apply may already count on the store serving these displays.
    co_await native->select(NativeWallpaperSelection::Surface::desktop,
                            std::string(NativeDesktopConfiguration::choiceID), screens, std::move(advisory));
    if (!model) co_return false;
    // A newer apply that started while the store was being selected owns the displays:
    // this one records nothing.
    if (!isCurrentOperation(operationID)) co_return false;
    refreshNativeStatus();
    co_return true;
}

MediaStore::Progress AppModel::downloadProgress(const std::string& operationID, const std::string& title) {
    // Called on the downloader's threads: every report becomes its own turn on the main
    // thread, in order, and is shown there only while this apply is current.
    return [model = QPointer<AppModel>(this), operationID, title](const DownloadProgress& progress) {
        tasks::postToMainThread([model, operationID, title, progress] {
            if (model && model->isCurrentOperation(operationID))
                model->setOperation(downloadingText(title, progress));
        });
    };
}

void AppModel::endOperation(const std::string& operationID) {
    if (!isCurrentOperation(operationID)) return;
    setOperation(std::nullopt);
    setApplyingID(std::nullopt);
    activeOperation_.reset();
}

bool AppModel::takesSystemPath(const Wallpaper& wallpaper) const {
    return supportsNativeDesktop() && wallpaper.durationSeconds > 0 && state_.settings.nativeDesktopEnabled != false;
}

ScreenList AppModel::targetScreens(const std::optional<std::string>& target) const {
    const std::string& key = target ? *target : targetDisplay_;
    ScreenList screens = engine_->screens();
    if (key == "all") return screens;
    std::erase_if(screens, [&](const platform::DisplayScreen& screen) { return DesktopEngine::screenID(screen) != key; });
    return screens;
}

bool AppModel::isApplied(const Wallpaper& wallpaper) const {
    const std::vector<std::string> keys = displayKeys(targetScreens(std::nullopt));
    const std::set<std::string> displays(keys.begin(), keys.end());
    std::optional<std::set<std::string>> native;
    if (takesSystemPath(wallpaper)) native = nativeDesktopDisplays_;
    return WallpaperApplicationStatus::isApplied(wallpaper.id(), displays, state_.assignments, native);
}

AppModel::Pictures AppModel::previousDesktops(const ScreenList& screens) const {
    Pictures pictures;
    for (const auto& screen : screens) {
        const std::string key = DesktopEngine::screenID(screen);
        if (state_.previousDesktops.contains(key)) continue;
        if (const auto picture = engine_->desktopPicture(screen)) pictures[key] = fileAddress(*picture);
    }
    return pictures;
}

void AppModel::commitPreviousDesktops(const Pictures& pictures) {
    for (const auto& [key, address] : pictures) {
        PersistentState next = state_;
        next.previousDesktops[key] = address;
        setState(std::move(next));
    }
}

}  // namespace vividra
