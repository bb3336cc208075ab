#pragma once
// Inside the delivery check: the state one run shares between its groups of checks, and
// the groups themselves, each a stretch of the run in the report's order.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skyloom/DeliveryCheck/DeliverySelfCheck.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class AppModel;

namespace DeliverySelfCheck {

struct Run {
    AppModel& model;
    Options options;
    // The run's lease, under which every preview of the run is resolved for playback.
    std::string lease;
    Wallpaper wallpaper;
    // A copy of the model's catalogue taken at the start, and its entry for the wallpaper.
    std::optional<MediaManifest> catalogue;
    WallpaperAssets assets;
    std::vector<CheckRecord> checks;

    // Handed on between the groups.
    std::optional<MediaStore::Playback> resolvedPreview;   // the first resolve for playback
    std::optional<std::filesystem::path> downloadedPreview;  // the preview the run fetched
    bool applied = false;                                     // the wallpaper's apply was started, not yet removed
    std::optional<std::filesystem::path> firstResolution;     // the original the apply downloaded
    std::map<std::string, std::string> assignments;          // the displays after that apply
    std::unique_ptr<AppModel> relaunched;                     // the second model, as after a relaunch

    // Once the run's stop was requested, nothing more is recorded: a check cut short found
    // nothing.
    void record(std::string name, bool pass, std::string detail) {
        if (options.stop.stop_requested()) return;
        checks.push_back(CheckRecord{std::move(name), pass, std::move(detail)});
    }
};

// The absolute text of what a preview resolved to: a stream's address, a file's "file://" URL.
std::string absoluteText(const MediaStore::Playback& playback);

// Records 1 to 6: the catalogue's origin, the cold original, the poster, the preview's stream.
QCoro::Task<void> checkOrigin(Run& run);
// Records 7 to 10: the stream's playability, the downloaded preview, the cache before the stream.
QCoro::Task<void> checkPreview(Run& run);
// Records 11 to 16: browsing, the download limit, the preview cache's trim, the apply.
QCoro::Task<void> checkStorage(Run& run);
// Records 17 to 22: the downloaded original, a failed apply, the relaunch and the removal.
QCoro::Task<void> checkRelaunch(Run& run);

// Whether `file` lies inside `folder`: its path begins with the folder's and a separator
// ("Downloads-old/x" is not inside "Downloads").
bool liesInside(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace DeliverySelfCheck
}  // namespace vividra
