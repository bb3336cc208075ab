// The external library folder the user picks: the folder panel, the check that it holds
// "Media", the settings that find it again at the next launch (its path and bookmark),
// and the switch of the running media store to it with a rescan.
#include <QPointer>

#include <utility>

#include "Platform/FileSystem/Bookmarks.hpp"
#include "Platform/FileSystem/StandardPath.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Persistence/LibraryLocation.hpp"

namespace vividra {

namespace fs = std::filesystem;

void AppModel::chooseLibrary() {
    const platform::OpenPanel panel{
        .message = "Choose your wallpaper library folder containing the Media folder.",
        .chooseFiles = false,
        .chooseFolders = true,
        .multiple = false,
    };
    // The panel is not kept: the answer alone decides.
    dialogs_.showOpenPanel(panel, [model = QPointer<AppModel>(this)](platform::Dialogs::Chosen chosen) {
        if (!model || !chosen || chosen->empty()) return;
        model->attachLibrary(chosen->front());
    });
}

void AppModel::attachLibrary(const fs::path& chosen) {
    if (!LibraryLocation::isUsable(chosen)) {
        setMessage(UserMessage::make("Choose a wallpaper library",
                                     "This folder has no Media folder. Choose the library folder created with your "
                                     "app (older folders may be named Skyloom Library)."));
        return;
    }
    // Recorded as an absolute path, which the next launch finds whatever its folder.
    const fs::path folder = platform::standardizedPath(chosen);

    if (libraryAccess_) platform::bookmarks::stopAccessing(*libraryAccess_);
    libraryAccess_.reset();
    if (platform::bookmarks::startAccessing(folder)) libraryAccess_ = folder;

    // Two changes of the state, each saved: the path, then the bookmark (none when it
    // cannot be made, which removes an earlier one).
    {
        PersistentState next = state_;
        next.settings.libraryPath = folder.string();
        setState(std::move(next));
    }
    {
        PersistentState next = state_;
        next.settings.libraryBookmark = platform::bookmarks::make(folder);
        setState(std::move(next));
    }
    // Kept nowhere: nothing cancels it.
    connectLibrary(folder);
}

QCoro::Task<void> AppModel::connectLibrary(fs::path folder) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    // On the store's executor, between its other operations.
    co_await media->setLibrary(std::move(folder));
    if (!model) co_return;
    setLibraryRevision(libraryRevision_ + 1);
    co_await scanDownloads();
    if (!model) co_return;
    co_await enforceDownloadLimit();
    if (!model) co_return;
    notify("Offline library connected");
}

}  // namespace vividra
