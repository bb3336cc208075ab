// Restoring the saved assignments: each connected display's wallpaper shown again, one
// display after the other, on the path an apply would take, until a newer operation
// raises the restoration generation.
#include <QPointer>

#include <exception>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

constexpr const char* restoreFailureTitle = "Saved wallpaper is unavailable";

}  // namespace

bool AppModel::restoreIsCurrent(std::int64_t generation, const std::string& key, const std::string& id) const {
    if (restorationGeneration_ != generation) return false;
    const auto found = state_.assignments.find(key);
    return found != state_.assignments.end() && found->second == id;
}

// After every wait the restore goes on only while the model exists; each display checks
// the generation itself, so a newer operation ends the restore before its next display.
QCoro::Task<void> AppModel::restoreAssignments() {
    const QPointer<AppModel> model(this);
    const std::int64_t generation = restorationGeneration_;
    const ScreenList screens = engine_->screens();
    for (const auto& screen : screens) {
        if (restorationGeneration_ != generation) break;
        const auto assigned = state_.assignments.find(DesktopEngine::screenID(screen));
        if (assigned == state_.assignments.end()) continue;
        // A wallpaper that is no longer known keeps its assignment for when it returns.
        std::optional<Wallpaper> saved = wallpaper(assigned->second);
        if (!saved) continue;
        co_await restoreDisplay(std::move(*saved), screen, generation);
        if (!model) co_return;
    }
    if (restorationGeneration_ != generation) co_return;
    refreshNativeStatus();
    tick(true);
}

QCoro::Task<void> AppModel::restoreDisplay(Wallpaper wallpaper, platform::DisplayScreen screen,
                                           std::int64_t generation) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const std::shared_ptr<DesktopEngine> engine = engine_;
    const std::shared_ptr<NativeDesktopService> native = nativeDesktop_;
    const std::string key = DesktopEngine::screenID(screen);
    const std::string id = wallpaper.id();

    std::exception_ptr failure;
    try {
        // Only a build whose originals come on demand downloads here; no progress is shown.
        const fs::path file = co_await media->resolve(wallpaper, isOnDemandBuild());
        if (!model) co_return;
        if (wallpaper.durationSeconds > 0) {
            co_await MediaStore::videoInfo(file);
            if (!model) co_return;
        }
        if (!restoreIsCurrent(generation, key, id)) co_return;

        const Pictures pictures = previousDesktops({screen});
        if (takesSystemPath(wallpaper)) {
            const std::string videoID = co_await prepareNativeVideo(wallpaper, file);
            if (!model) co_return;
            if (!restoreIsCurrent(generation, key, id)) co_return;
            native->publish(videoID, {key}, state_.settings, manuallyPaused_);
            engine->stop(key);
            commitPreviousDesktops(pictures);
        } else {
            co_await engine->apply(wallpaper, file, {screen}, [model, generation, key, id] {
                return model && model->restoreIsCurrent(generation, key, id);
            });
            if (!model) co_return;
            commitPreviousDesktops(pictures);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || !failure) co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const platform::Cancelled&) {
        // A newer operation took over: never reported.
    } catch (const std::exception& error) {
        if (restorationGeneration_ == generation) fail(restoreFailureTitle, error);
    }
}

}  // namespace vividra
