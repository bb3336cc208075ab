// Importing the user's files into the model: the progress text, the records in the
// state, the Library page, the one alert for the files that failed, the one import
// panel, and a finished import never hiding the progress text of another job.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

namespace {

// Suite-wide sources are made once in SetUpTestSuite, while each test gets its own fixture and
// model, so the records imported by one test never appear in another test's state.
class ImportTest : public testing::Test {
protected:
    // The sources cover both accepted kinds, a video and an image, plus a text file that is
    // neither, so the failure path can be reached without a missing file.
    static void SetUpTestSuite() {
        files = new test::TempDir();
        test::makeVideo(*files / "clip.mp4", {.seconds = 1.0});
        test::makeImage(*files / "still.png", 64, 36, "green");
        files->write("notes.txt", "not a picture");
    }
    // This runs once after the last test of the suite, so the sources stay on disk for every test
    // that copies from them.
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }

    // The path is built without checking that the file exists, which is how "missing.mov" reaches
    // the importer as a failure case.
    static fs::path file(const char* name) { return *files / name; }

    static inline test::TempDir* files = nullptr;
    // The fixture is declared before model and members are built in declaration order, so fixture
    // already exists when model's initialiser calls fixture.makeModel().
    ModelFixture fixture;
    std::unique_ptr<AppModel> model = fixture.makeModel();
};

// Reduces records to their ids, so two lists are compared only by identity and order, whatever
// their other fields hold.
std::vector<std::string> ids(const std::vector<Wallpaper>& wallpapers) {
    std::vector<std::string> result;
    for (const Wallpaper& wallpaper : wallpapers) result.push_back(wallpaper.id());
    return result;
}

}  // namespace

TEST_F(ImportTest, GoodFilesAreImportedAndTheOthersListedInOneAlert) {
    // Opening wallpaper "1" first gives the detail page a selection, so the test can check that
    // the import closes it.
    model->open(*model->wallpaper("1"));
    std::vector<std::string> events;
    // Both signals append to one list, which proves the toast is announced before the alert rather
    // than only that both appear.
    QObject::connect(model.get(), &AppModel::toastChanged, [&] { events.push_back("toast"); });
    QObject::connect(model.get(), &AppModel::messageChanged, [&] { events.push_back("alert"); });
    std::vector<std::string> progress;
    // Records every change of the progress text, with a cleared text turned into "-" by value_or,
    // so one comparison checks both the wording and that the text is cleared at the end.
    QObject::connect(model.get(), &AppModel::operationChanged,
                     [&] { progress.push_back(model->operation().value_or("-")); });

    // The bad file sits between the two good ones, which shows that a failure does not stop the
    // files after it.
    test::await(model->importURLs({file("clip.mp4"), file("notes.txt"), file("still.png")}));

    // The progress text counts every file passed (3), while the toast counts only the two that
    // were imported.
    EXPECT_EQ(progress, (std::vector<std::string>{"Importing 3 wallpapers\u2026", "-"}));
    EXPECT_EQ(model->toast(), "Imported 2 wallpapers");
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Some files could not be imported");
    // Neither an image nor a video: the video probe's reason.
    EXPECT_EQ(model->message()->detail, "notes.txt: This video cannot be played on this Mac.");
    EXPECT_EQ(events, (std::vector<std::string>{"toast", "alert"}));
    // Because at least one file succeeded, the model moves to the Library page and its imports
    // section.
    EXPECT_EQ(model->page(), Page::library);
    EXPECT_EQ(model->librarySection(), LibrarySection::imports);
    EXPECT_FALSE(model->selection()) << "the detail page closes";

    // The last file comes first; each is a favourite, kept on disk and shown in the library.
    const std::vector<Wallpaper>& imports = model->state().imports;
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[0].title, "still");
    EXPECT_EQ(imports[1].title, "clip");
    for (const Wallpaper& record : imports) {
        EXPECT_TRUE(model->state().favorites.contains(record.id()));
        // Dereferencing localFilename asserts that each record has one; the copy lives in the
        // fixture's data folder under "Imports", not beside the source.
        EXPECT_TRUE(fs::is_regular_file(fixture.data / "Imports" / *record.localFilename));
        EXPECT_TRUE(model->wallpaper(record.id())) << "the lists were derived again";
    }
    // Comparing with the repository's state proves the records were saved, not only held in
    // memory.
    EXPECT_EQ(ModelFixture::repositoryState(*model).imports, imports);
    // The library's items follow the imports in the same order once the imports section is chosen.
    EXPECT_EQ(ids(model->libraryItems()), ids(imports));
}

TEST_F(ImportTest, TheTextsCountTheFiles) {
    struct Case {
        std::vector<fs::path> files;
        const char* progress;
        std::optional<std::string> toast;
    };
    // An empty list still shows and clears a progress text ("0 wallpapers") but gives no toast,
    // while one file uses the singular in both texts.
    const std::vector<Case> cases{
        {{}, "Importing 0 wallpapers\u2026", std::nullopt},
        {{file("clip.mp4")}, "Importing 1 wallpaper\u2026", "Imported 1 wallpaper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        // Each case gets a new fixture and model, so the page and toast left by one case cannot
        // carry into the next.
        ModelFixture own;
        const auto model = own.makeModel();
        std::vector<std::string> progress;
        QObject::connect(model.get(), &AppModel::operationChanged,
                         [&] { progress.push_back(model->operation().value_or("-")); });
        test::await(model->importURLs(c.files));
        EXPECT_EQ(progress, (std::vector<std::string>{c.progress, "-"}));
        EXPECT_EQ(model->toast(), c.toast);
        EXPECT_FALSE(model->message());
        // The page moves to Library only when something was imported, which here is exactly when a
        // toast is expected.
        EXPECT_EQ(model->page(), c.toast ? Page::library : Page::home);
    }
}

TEST_F(ImportTest, WhenEveryFileFailsOnlyTheAlertIsShown) {
    // A file that does not exist fails the same way as a file of the wrong kind: it is listed in
    // the alert.
    test::await(model->importURLs({file("notes.txt"), file("missing.mov")}));
    // With no success there is no toast, and the page and section keep their starting values.
    EXPECT_FALSE(model->toast());
    EXPECT_EQ(model->page(), Page::home);
    EXPECT_EQ(model->librarySection(), LibrarySection::saved);
    EXPECT_TRUE(model->state().imports.empty());
    ASSERT_TRUE(model->message());
    const std::string& detail = model->message()->detail;
    // Failures are listed one per line in the order passed; for the second line only the
    // 13-character prefix "missing.mov: " (11 for the name, 2 for ": ") is compared.
    EXPECT_EQ(detail.substr(0, detail.find('\n')), "notes.txt: This video cannot be played on this Mac.");
    EXPECT_EQ(detail.substr(detail.find('\n') + 1, 13), "missing.mov: ");
}

TEST_F(ImportTest, TheSameFileTwiceGivesTwoRecords) {
    // Importing one path twice is not merged: each copy gets its own key and its own file on disk,
    // and both count in the toast.
    test::await(model->importURLs({file("still.png"), file("still.png")}));
    const std::vector<Wallpaper>& imports = model->state().imports;
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_NE(imports[0].key, imports[1].key);
    EXPECT_NE(imports[0].localFilename, imports[1].localFilename);
    EXPECT_EQ(model->toast(), "Imported 2 wallpapers");
}

TEST_F(ImportTest, OneImportPanelAtATime) {
    // The second call, made while the panel is still open, brings that panel forward
    // (broughtToFront becomes 1) instead of recording another.
    model->importFiles();
    model->importFiles();
    ASSERT_EQ(fixture.dialogs.openPanels.size(), 1u);
    EXPECT_EQ(fixture.dialogs.openPanels[0].broughtToFront, 1);
    EXPECT_TRUE(model->hasImportPanel());
    const platform::OpenPanel expected{
        .message = "Import your own videos and images. Originals are copied into Vividra.",
        .chooseFiles = true,
        .chooseFolders = false,
        .multiple = true,
        .kinds = {platform::FileKind::movie, platform::FileKind::image},
        .onMainWindow = true,
    };
    EXPECT_EQ(fixture.dialogs.openPanels[0].panel, expected);

    // What the panel chose is imported.
    fixture.dialogs.endOpenPanel(0, std::vector<fs::path>{file("clip.mp4")});
    EXPECT_FALSE(model->hasImportPanel());
    ASSERT_TRUE(test::runUntil([&] { return model->toast().has_value(); }));
    EXPECT_EQ(model->toast(), "Imported 1 wallpaper");

    // A cancelled panel imports nothing; the next call shows a fresh panel.
    model->importFiles();
    ASSERT_EQ(fixture.dialogs.openPanels.size(), 2u);
    // A std::nullopt answer is a cancel; after one more turn of the loop the imports still number
    // 1 and no progress text has appeared.
    fixture.dialogs.endOpenPanel(1, std::nullopt);
    EXPECT_FALSE(model->hasImportPanel());
    test::runOneTurn();
    EXPECT_EQ(model->state().imports.size(), 1u);
    EXPECT_FALSE(model->operation());
    model->importFiles();
    // After the cancel no panel is held any more, so this call records a third one.
    EXPECT_EQ(fixture.dialogs.openPanels.size(), 3u);
}

TEST_F(ImportTest, AFinishedImportLeavesTheProgressTextOfAnotherJob) {
    // A long operation (an apply, downloading everything) shows its progress while the
    // import runs.
    const auto connection = QObject::connect(model.get(), &AppModel::operationChanged, [&] {
        // The handler replaces the import's text the moment it appears, as another running job
        // would; when the import finishes, it must leave that text in place rather than clear it.
        if (model->operation() == "Importing 1 wallpaper\u2026") model->setOperation("Downloading 1 of 3 \u00B7 0%");
    });
    test::await(model->importURLs({file("still.png")}));
    // Disconnecting before the checks keeps the handler from reacting to any later change.
    QObject::disconnect(connection);
    EXPECT_EQ(model->operation(), "Downloading 1 of 3 \u00B7 0%");
    EXPECT_EQ(model->toast(), "Imported 1 wallpaper");
}

// A process killed during an import, a deployment or a publication leaves a copy and a
// poster in "Imports", a staging folder in the extension's library and a temporary file
// beside the configuration; the next start leaves exactly the files that saved records
// name (the state's and its backup's).
TEST_F(ImportTest, TheNextStartRemovesWhatKilledOperationsLeft) {
    // Two imports give two records, each with a copy and a poster, so named ends up with four file
    // names.
    test::await(model->importURLs({file("clip.mp4")}));
    test::await(model->importURLs({file("still.png")}));
    ASSERT_EQ(model->state().imports.size(), 2u);
    std::set<std::string> named;
    for (const Wallpaper& wallpaper : model->state().imports) {
        named.insert(*wallpaper.localFilename);
        named.insert(*wallpaper.localPoster);
    }
    // Destroying the model ends the first run before the leftovers are written, as a killed
    // process would.
    model.reset();

    const fs::path imports = fixture.data / "Imports";
    // None of these files is named by a saved record: a copy, a poster whose copy was never moved,
    // and two half-written temporary files.
    fixture.data.write("Imports/3F2504E0-4F89-41D3-9A0C-0305E82C3301.mp4", "half a copy");
    fixture.data.write("Imports/-77-poster.jpg", "poster of a copy never moved");
    fixture.data.write("Imports/.-78-poster.jpg.0123456789abcdef.tmp", "half a poster");
    fixture.extension.write("videos/.staging-3F2504E0-4F89-41D3-9A0C-0305E82C3301/1.mp4", "half a video");
    fixture.extension.write(".skyloom-desktop.json.0123456789abcdef.tmp", "half a document");

    // The cleanup has no signal to wait for, so the test polls until "Imports" holds exactly the
    // named files and both leftovers in the extension's library are gone.
    model = fixture.makeModel();
    ASSERT_TRUE(test::runUntil([&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(imports)) names.insert(entry.path().filename().string());
        return names == named && !fs::exists(fixture.extension / "videos" /
                                             ".staging-3F2504E0-4F89-41D3-9A0C-0305E82C3301") &&
               !fs::exists(fixture.extension / ".skyloom-desktop.json.0123456789abcdef.tmp");
    })) << "litter stayed";
    // The cleanup removes only unnamed files; both records and their files survive it.
    EXPECT_EQ(model->state().imports.size(), 2u);
}
