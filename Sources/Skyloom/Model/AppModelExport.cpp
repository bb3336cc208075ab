// Exporting an original: the save panel, then a task that obtains the original through
// the media store, copies it to a hidden temporary file beside the destination on a
// worker and renames that over the destination, so the destination holds either its
// old content or the whole copy, never a part.
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

constexpr const char* exportPanelMessage = "Save an unchanged copy of the original wallpaper.";
constexpr const char* exportPreparingText = "Preparing original for export\u2026";
constexpr const char* exportFailureTitle = "Could not export wallpaper";

// The extension of the original without its dot: an import's own, else "mp4".
std::string exportExtension(const Wallpaper& wallpaper) {
    if (!wallpaper.localFilename) return "mp4";
    const std::string extension = fs::path(*wallpaper.localFilename).extension().string();
    return extension.empty() ? std::string() : extension.substr(1);
}

// "<name>.<extension>", or the name alone for an original without an extension.
std::string withExtension(std::string name, const std::string& extension) {
    return extension.empty() ? name : name + "." + extension;
}

// Blocking, on a worker: the copy under a fresh hidden name in the destination's
// folder, then one rename over the destination. On any failure the temporary file goes
// and the destination is as it was.
void copyIntoPlace(const fs::path& original, const fs::path& destination, const std::string& extension) {
    const fs::path target = fs::absolute(destination);
    const platform::FolderHandle folder = platform::FolderHandle::open(target.parent_path(), false);
    const std::string temporary = withExtension(".Skyloom-" + uuid::random(), extension);
    try {
        folder.copyFile(original, temporary, {});
        folder.replace(temporary, target.filename().string());
    } catch (...) {
        folder.removeAll(temporary);
        throw;
    }
}

}  // namespace

std::string AppModel::exportName(const Wallpaper& wallpaper) {
    std::string name = wallpaper.title;
    std::replace(name.begin(), name.end(), '/', '-');
    return withExtension(std::move(name), exportExtension(wallpaper));
}

void AppModel::exportOriginal(const Wallpaper& wallpaper) {
    const platform::SavePanel panel{.message = exportPanelMessage, .suggestedName = exportName(wallpaper)};
    dialogs_.showSavePanel(panel, [model = QPointer<AppModel>(this), wallpaper](std::optional<fs::path> destination) {
        if (!destination || !model) return;
        // Kept nowhere: nothing cancels an export.
        model->runExport(wallpaper, std::move(*destination));
    });
}

QCoro::Task<void> AppModel::runExport(Wallpaper wallpaper, fs::path destination) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const std::string progress = exportPreparingText;
    setOperation(progress);

    std::exception_ptr failure;
    try {
        const fs::path original = co_await media->resolve(wallpaper, true);
        if (!model) co_return;
        co_await tasks::runBlocking({}, [original, destination, extension = exportExtension(wallpaper)](
                                            std::stop_token) { copyIntoPlace(original, destination, extension); });
        if (!model) co_return;
        notify("Original exported");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model) co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            fail(exportFailureTitle, error);
        }
    }

    endProgress(progress);
    // The original may have been downloaded for this.
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
}

}  // namespace vividra
