// Making a video the system's screen saver through the wallpaper extension: the two
// gates, then a task that obtains the original, deploys it into the extension's library,
// registers the extension and selects the video on the "Idle" surface of every display.
#include <QPointer>

#include <exception>
#include <utility>

#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

constexpr const char* preparingText = "Preparing native lock-screen wallpaper\u2026";
constexpr const char* failureTitle = "Could not prepare lock-screen wallpaper";

}  // namespace

void AppModel::prepareLockScreen(const Wallpaper& wallpaper) {
    if (isReviewBuild()) {
        setMessage(UserMessage::make("Lock-screen integration is on hold",
                                     "This review app does not register the macOS wallpaper extension. Desktop "
                                     "playback and the offline library are available for review."));
        return;
    }
    if (!platformHasNativePath()) {
        setMessage(UserMessage::make("macOS 26 required",
                                     "Native live lock-screen wallpapers require macOS Tahoe or later."));
        return;
    }
    // Nothing else is asked here: the deployment refuses a still image itself.
    setOperation(preparingText);
    // Kept nowhere: nothing cancels it.
    selectScreenSaver(wallpaper);
}

QCoro::Task<void> AppModel::selectScreenSaver(Wallpaper wallpaper) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const std::shared_ptr<NativeDesktopService> native = nativeDesktop_;
    const std::string progress = preparingText;

    std::exception_ptr failure;
    try {
        const fs::path file = co_await media->resolve(wallpaper, true);
        if (!model) co_return;
        // The poster (fetched when it is not local) and the deployment.
        const std::string videoID = co_await prepareNativeVideo(wallpaper, file);
        if (!model) co_return;
        co_await lockScreenService().registerExtension();
        if (!model) co_return;
        std::optional<NativeDesktopAdvisory> advisory;
        if (deliveryManifest_) advisory = deliveryManifest_->nativeDesktop;
        // Every display connected now; one connected later is not included.
        co_await native->select(NativeWallpaperSelection::Surface::screenSaver, videoID, engine_->screens(),
                                std::move(advisory));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;

    endProgress(progress);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            fail(failureTitle, error);
        }
        co_return;
    }
    // A confirmation that needs reading: an alert, not a toast.
    setMessage(UserMessage::make("Screen saver selected",
                                 wallpaper.title +
                                     " is selected as your native screen saver. macOS runs it after Vividra quits. "
                                     "Your existing idle timer is unchanged."));
}

}  // namespace vividra
