// Records 11 to 16 of the delivery check: browsing downloads nothing, the download limit
// evicts only unsaved originals and never a saved one, trimming the preview cache spares the
// playing preview, and applying the cold wallpaper downloads it with visible progress and
// shows it on the desktop.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/DeliveryCheck/DeliveryCheckRun.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/ByteCount.hpp"

namespace vividra::DeliverySelfCheck {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t fixtureBytes = 209'715'200;             // 200 MiB
constexpr std::int64_t firstLimit = 314'572'800;               // 300 MiB
constexpr std::int64_t savedOnlyLimit = 52'428'800;            // 50 MiB
constexpr std::int64_t defaultLimit = 5'000'000'000;
constexpr std::int64_t evictionFixtureBytes = 629'145'600;     // 600 MiB
constexpr const char* evictionFixtureName = "eviction-fixture.mp4";
constexpr std::size_t browsedWallpapers = 5;
constexpr int applyPolls = 2'400;
constexpr std::chrono::milliseconds applyPoll{50};

// Whether anything (a dangling link too) is at `path`.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The folder `relative` of the data folder, each step made as a real folder in place of a
// link or anything else of its name.
platform::FolderHandle ownFolder(const fs::path& dataRoot, const fs::path& relative) {
    platform::FolderHandle folder = platform::FolderHandle::open(dataRoot, /*create*/ true);
    for (const fs::path& step : relative) folder = folder.ownFolder(step.native());
    return folder;
}

// Replaces `name` of `folder` with a file of `size` bytes that holds none of them on disk,
// dated 1970-01-01T00:00:00Z (older than any file a cache holds) when `distantPast`: made
// beside the name, extended by truncation and renamed over it, so a link there is replaced,
// never written through, and a FIFO never waited on. Throws what the file system reports.
void makeSparse(const platform::FolderHandle& folder, const std::string& name, std::int64_t size, bool distantPast) {
    const std::string temporary = "." + name + ".sparse";
    const fs::path path = folder.path() / name;
    folder.removeAll(temporary);
    try {
        const platform::FileDescriptor file = folder.openForWriting(temporary, /*append*/ false, /*create*/ true);
        if (::ftruncate(file.get(), size) != 0) {
            throw fs::filesystem_error("cannot extend the fixture", path, std::error_code(errno, std::generic_category()));
        }
        const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{0, 0}};
        if (distantPast && ::futimens(file.get(), times.data()) != 0) {
            throw fs::filesystem_error("cannot date the fixture", path, std::error_code(errno, std::generic_category()));
        }
        folder.replace(temporary, name);
    } catch (...) {
        folder.removeAll(temporary);
        throw;
    }
}

// One saved change of the state.
void changeState(AppModel& model, const std::function<void(PersistentState&)>& change) {
    PersistentState next = model.state();
    change(next);
    model.setState(std::move(next));
}

// Browses the five largest wallpapers as a card's player would, then totals "Downloads".
QCoro::Task<void> checkBrowsing(Run& run) {
    std::vector<Wallpaper> sorted = run.model.catalog();
    std::ranges::stable_sort(sorted, std::greater<>(), &Wallpaper::fileSize);
    const std::size_t browsed = std::min(browsedWallpapers, sorted.size());
    for (std::size_t index = 0; index < browsed; ++index) {
        try {
            co_await run.model.media().resolvePlayback(sorted[index], false, run.lease, run.options.stop);
        } catch (const std::exception&) {
            // A preview that does not resolve is no finding of this check.
        }
    }
    const std::int64_t written = (co_await run.model.media().storageBytes()).originals;
    run.record("browsing-downloads-nothing", written == 0,
               std::to_string(browsed) + " of the largest wallpapers viewed (up to " +
                   byteCount::fileStyle(sorted.empty() ? 0 : sorted.front().fileSize) + "); " +
                   byteCount::fileStyle(written) + " written");
}

// The three catalogue ids after the check wallpaper's, in text order, with the place of
// their original in "Downloads".
std::vector<std::pair<std::string, fs::path>> downloadFixtures(const Run& run) {
    std::vector<std::pair<std::string, fs::path>> fixtures;
    const fs::path downloads = run.model.dataRoot() / MediaStore::downloadsFolder;
    for (const auto& [id, files] : run.catalogue->assets) {  // a std::map: text order
        if (id == run.options.wallpaperID) continue;
        fixtures.emplace_back(id, downloads / files.original.filename());
        if (fixtures.size() == 3) break;
    }
    return fixtures;
}

// Three 200 MiB originals, the first saved, under a 300 MiB limit and then a 50 MiB one.
QCoro::Task<void> checkDownloadLimit(Run& run) {
    const auto fixtures = downloadFixtures(run);
    if (fixtures.size() < 3) co_return;
    const platform::FolderHandle downloads = ownFolder(run.model.dataRoot(), MediaStore::downloadsFolder);
    for (const auto& [id, file] : fixtures) makeSparse(downloads, file.filename().native(), fixtureBytes, false);
    changeState(run.model, [&](PersistentState& state) { state.favorites = {fixtures[0].first}; });
    changeState(run.model, [](PersistentState& state) { state.settings.downloadLimitBytes = firstLimit; });
    co_await run.model.enforceDownloadLimit();

    const bool savedKept = present(fixtures[0].second);
    const bool unsavedGone = !present(fixtures[1].second) && !present(fixtures[2].second);
    const std::int64_t left = (co_await run.model.media().storageBytes()).originals;
    run.record("download-limit-evicts-the-unsaved", savedKept && unsavedGone,
               "600 MB in three originals, one saved, under a 300 MB limit -> " + byteCount::fileStyle(left) + " left");

    changeState(run.model, [](PersistentState& state) { state.settings.downloadLimitBytes = savedOnlyLimit; });
    co_await run.model.enforceDownloadLimit();
    run.record("download-limit-never-takes-a-saved-wallpaper", present(fixtures[0].second),
               "200 MB saved under a 50 MB limit");

    std::error_code ignored;
    fs::remove(fixtures[0].second, ignored);
    changeState(run.model, [](PersistentState& state) { state.favorites.clear(); });
    changeState(run.model, [](PersistentState& state) { state.settings.downloadLimitBytes = defaultLimit; });
}

// A 600 MiB preview older than any other over the cache's cap: trimming takes it and
// keeps the preview the run played.
QCoro::Task<void> checkEviction(Run& run) {
    const fs::path previews = run.model.dataRoot() / MediaStore::previewCacheFolder;
    fs::path playing;
    if (run.assets.preview) {
        playing = previews / run.assets.preview->filename();
    } else if (const auto* file = std::get_if<MediaStore::Path>(&*run.resolvedPreview)) {
        playing = *file;
    } else {
        playing = std::get<Url>(*run.resolvedPreview).path();
    }
    const fs::path fixture = previews / evictionFixtureName;
    makeSparse(ownFolder(run.model.dataRoot(), MediaStore::previewCacheFolder), evictionFixtureName,
               evictionFixtureBytes, true);
    co_await run.model.media().trimPreviewCache();
    run.record("eviction-protects-playing-preview", present(playing) && !present(fixture), "");
}

bool showsDownloading(const AppModel& model) {
    return model.operation() && model.operation()->find("Downloading") != std::string::npos;
}

// Applies the cold wallpaper to every display and watches its download's progress.
QCoro::Task<void> checkApply(Run& run) {
    AppModel& model = run.model;
    model.apply(run.wallpaper, std::nullopt, true);
    run.applied = true;
    bool progressSeen = showsDownloading(model);
    for (int polls = 0; model.applyingID();) {
        co_await tasks::sleep(model.scheduler(), applyPoll, run.options.stop);
        if (++polls == applyPolls) break;
        progressSeen = progressSeen || showsDownloading(model);
    }
    run.record("original-download-progress", progressSeen, "");

    const std::string id = run.wallpaper.id();
    const bool assigned = std::ranges::any_of(model.state().assignments,
                                              [&](const auto& entry) { return entry.second == id; });
    run.record("downloaded-wallpaper-applied", assigned && !model.engine().sessions().empty(),
               model.message() ? model.message()->detail : "");
    run.firstResolution = co_await model.media().resolve(run.wallpaper, false, {}, run.options.stop);
}

}  // namespace

QCoro::Task<void> checkStorage(Run& run) {
    // A stop ends the run between two steps, each having put back what it changed.
    co_await checkBrowsing(run);
    platform::checkCancellation(run.options.stop);
    co_await checkDownloadLimit(run);
    platform::checkCancellation(run.options.stop);
    co_await checkEviction(run);
    platform::checkCancellation(run.options.stop);
    co_await checkApply(run);
}

}  // namespace vividra::DeliverySelfCheck
