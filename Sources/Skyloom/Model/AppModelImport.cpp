// Importing the user's own videos and images: the import panel, one panel at a time, and
// the import of a list of files through the media store, with its progress text, the
// records in the state, the Library page and the one alert for the files that failed.
#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

constexpr const char* importPanelMessage = "Import your own videos and images. Originals are copied into Vividra.";

// "<count> wallpaper" or "<count> wallpapers".
std::string wallpapers(std::size_t count) {
    return std::to_string(count) + " wallpaper" + (count == 1 ? "" : "s");
}

// The last component of the file's path, as a file address names it ("a/b/" is "b").
std::string lastComponent(const fs::path& file) {
    const fs::path name = file.filename();
    return name.empty() ? file.parent_path().filename().string() : name.string();
}

}  // namespace

void AppModel::importFiles() {
    // At most one import panel exists.
    if (importPanel_) {
        importPanel_->bringToFront();
        return;
    }
    const platform::OpenPanel panel{
        .message = importPanelMessage,
        .chooseFiles = true,
        .chooseFolders = false,
        .multiple = true,
        .kinds = {platform::FileKind::movie, platform::FileKind::image},
        .onMainWindow = true,
    };
    importPanel_ = dialogs_.showOpenPanel(panel, [model = QPointer<AppModel>(this)](platform::Dialogs::Chosen chosen) {
        if (!model) return;
        model->importPanel_.reset();
        if (!chosen) return;
        // Kept nowhere: it runs to its last file.
        model->importURLs(std::move(*chosen));
    });
}

QCoro::Task<void> AppModel::importURLs(std::vector<fs::path> files) {
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const std::string progress = "Importing " + wallpapers(files.size()) + "\u2026";
    setOperation(progress);

    std::vector<std::string> failures;
    std::size_t imported = 0;
    for (const fs::path& file : files) {
        std::optional<Wallpaper> record;
        std::optional<std::string> failure;
        try {
            record = co_await media->importFile(file);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!model) co_return;
        if (!record) {
            failures.push_back(lastComponent(file) + ": " + failure.value_or(""));
            continue;
        }
        // Two changes of the state, each saved: the record, then the favourite.
        {
            PersistentState next = state_;
            next.imports.insert(next.imports.begin(), *record);
            setState(std::move(next));
        }
        {
            PersistentState next = state_;
            next.favorites.insert(record->id());
            setState(std::move(next));
        }
        ++imported;
    }

    catalogChanged();
    endProgress(progress);
    if (imported > 0) {
        setPage(Page::library);
        setSelection(std::nullopt);
        setLibrarySection(LibrarySection::imports);
        notify("Imported " + wallpapers(imported));
    }
    if (!failures.empty()) {
        std::string detail;
        for (const std::string& line : failures) detail += (detail.empty() ? "" : "\n") + line;
        setMessage(UserMessage::make("Some files could not be imported", std::move(detail)));
    }
}

void AppModel::endProgress(const std::string& text) {
    if (operation_ == text) setOperation(std::nullopt);
}

}  // namespace vividra
