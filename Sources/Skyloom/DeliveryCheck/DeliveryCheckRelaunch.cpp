// Records 17 to 22 of the delivery check: the downloaded original matches the catalogue,
// lies in the data folder's "Downloads" and is reused; a failed download leaves the
// desktop as it was; a relaunched model restores the wallpaper; removing it keeps the file.
#include <algorithm>
#include <system_error>

#include "Skyloom/DeliveryCheck/DeliveryCheckRun.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

namespace vividra::DeliverySelfCheck {

namespace fs = std::filesystem;

namespace {

constexpr int failedApplyPolls = 100;
constexpr std::chrono::milliseconds failedApplyPoll{20};

// A video for which the catalogue lists no files: its apply cannot obtain an original.
Wallpaper unavailableFixture() {
    Wallpaper fixture;
    fixture.key = 999'999'999'999'999;
    fixture.title = "Unavailable test fixture";
    fixture.categoryId = 100;
    fixture.resolutionWidth = 1920;
    fixture.resolutionHeight = 1080;
    fixture.fileSize = 0;
    fixture.durationSeconds = 1.0;
    return fixture;
}

// The original the apply downloaded: its bytes, its place and its reuse.
QCoro::Task<void> checkOriginal(Run& run) {
    const fs::path first = *run.firstResolution;
    co_await tasks::runBlocking(run.options.stop, [first, asset = run.assets.original](std::stop_token stop) {
        MediaIntegrity::verify(first, asset, stop);
    });
    run.record("original-byte-integrity", true, "");
    run.record("download-outside-signed-bundle",
               liesInside(first, run.model.dataRoot() / MediaStore::downloadsFolder), "");
    const fs::path second = co_await run.model.media().resolve(run.wallpaper, true, {}, run.options.stop);
    run.record("warm-selection-reuses-original", second == first, "");
}

// An apply whose original cannot be obtained shows its failure and changes no display.
QCoro::Task<void> checkFailedApply(Run& run) {
    AppModel& model = run.model;
    run.assignments = model.state().assignments;
    model.apply(unavailableFixture(), std::nullopt, true);
    for (int polls = 0; model.applyingID();) {
        co_await tasks::sleep(model.scheduler(), failedApplyPoll, run.options.stop);
        if (++polls == failedApplyPolls) break;
    }
    run.record("failed-download-keeps-current-wallpaper",
               model.message().has_value() && model.state().assignments == run.assignments &&
                   !model.engine().sessions().empty(),
               "");
    model.setMessage(std::nullopt);
}

// A second model on the same folders, as after a relaunch, once it restored the displays.
QCoro::Task<void> relaunch(Run& run) {
    AppModel& model = run.model;
    PersistentState saved = model.state();
    saved.favorites.insert(run.wallpaper.id());
    model.setState(std::move(saved));
    model.engine().stopAll();
    run.relaunched = std::make_unique<AppModel>(model.resourceRoot(), model.dataRoot(), model.environment());
    co_await run.relaunched->restoreAssignments();
}

}  // namespace

QCoro::Task<void> checkRelaunch(Run& run) {
    co_await checkOriginal(run);
    co_await checkFailedApply(run);
    co_await relaunch(run);

    const AppModel& relaunched = *run.relaunched;
    run.record("relaunch-restores-downloaded-wallpaper",
               relaunched.state().favorites.contains(run.wallpaper.id()) &&
                   relaunched.state().assignments == run.assignments && !relaunched.engine().sessions().empty(),
               "");

    run.relaunched->remove(std::nullopt);
    run.model.remove(std::nullopt);
    run.applied = false;
    co_await run.model.media().releasePreview(run.lease);
    std::error_code error;
    const bool kept = fs::symlink_status(*run.firstResolution, error).type() != fs::file_type::not_found && !error;
    run.record("removing-wallpaper-keeps-offline-original", kept, "");
}

}  // namespace vividra::DeliverySelfCheck
