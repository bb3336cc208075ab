// What the model starts once it is ready: preparing the system wallpaper path, the
// start-up maintenance of the library, and following changes of the displays (their
// list and their saved wallpapers).
#include <QPointer>

#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

void AppModel::startStartupTasks() {
    // Each task ends by itself; dropping its handle detaches it.
    runningStartupTasks_ = 2;
    prepareNativeDesktop();
    runMaintenance();
}

// The tasks keep the services they await; after each wait they go on only while the
// model still exists.
QCoro::Task<void> AppModel::prepareNativeDesktop() {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<NativeDesktopService> service = nativeDesktop_;
    co_await service->prepare();
    if (!model) co_return;
    --runningStartupTasks_;
    const bool paused = service->configuration().paused;
    if (supportsNativeDesktop() && paused != manuallyPaused_) {
        setManuallyPaused(paused);
        if (menuChanged_) menuChanged_();
    }
}

// Each step awaited before the next; the refresh and the update check decide
// themselves when they have nothing to do.
QCoro::Task<void> AppModel::runMaintenance() {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
    if (!model) co_return;
    co_await media->trimPreviewCache();
    if (!model) co_return;
    co_await refreshCatalog();
    if (!model) co_return;
    co_await checkForUpdate(false);
    if (!model) co_return;
    --runningStartupTasks_;
}

void AppModel::handleDisplayChange() {
    setDisplays(engine_->screens());
    // Kept nowhere: a newer operation ends it through the restoration generation.
    restoreAssignments();
}

}  // namespace vividra
