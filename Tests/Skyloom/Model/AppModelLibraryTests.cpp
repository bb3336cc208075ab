// The external library folder: attaching a folder with "Media" records it (path, then
// bookmark), points the media store at it and counts its originals as downloaded; a
// folder without a usable "Media" is refused and changes nothing; the folder panel.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileSystem/Bookmarks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh fixture, a separate library folder and a model; the constructor body
// writes "Media/2.mp4" only after the model already exists, so only a rescan can find it.
class LibraryTest : public testing::Test {
protected:
    // A library whose "Media" holds the original of Beach (2).
    LibraryTest() { library.write("Media/2.mp4", "beach"); }

    // Attaches `folder` and waits for the rescan's toast.
    void attach(const fs::path& folder) {
        // Clearing the toast first lets the wait below tell this attach's toast from an earlier
        // one, as when a test attaches twice.
        model->setToast(std::nullopt);
        model->attachLibrary(folder);
        ASSERT_TRUE(test::runUntil([&] { return model->toast().has_value(); }));
        EXPECT_EQ(model->toast(), "Offline library connected");
    }

    ModelFixture fixture;
    test::TempDir library;
    std::unique_ptr<AppModel> model = fixture.makeModel();
};

}  // namespace

TEST_F(LibraryTest, AFolderWithMediaIsRecordedAndItsOriginalsCount) {
    // Checking first that "2" is not downloaded shows that the later result comes from the rescan.
    ASSERT_FALSE(model->downloaded().contains("2"));
    // The spy counts the model's state changes from here on, so both saves made by the attach are
    // seen.
    const auto saves = test::spyOn(*model, "state");
    attach(library.path());

    // Two changes of the state: the path, then a bookmark that finds the folder again.
    EXPECT_EQ(saves->count(), 2);
    const AppSettings& settings = model->state().settings;
    EXPECT_EQ(settings.libraryPath, library.path().string());
    ASSERT_TRUE(settings.libraryBookmark);
    // Resolving the stored bookmark must lead back to the very folder that was attached.
    EXPECT_EQ(platform::bookmarks::resolve(*settings.libraryBookmark)->location, library.path());
    EXPECT_EQ(ModelFixture::repositoryState(*model).settings, settings);

    // The media store's root and the model's access path both move to the folder, and
    // libraryRevision goes from 0 to 1.
    EXPECT_EQ(test::await(model->media().libraryRoot()), library.path());
    EXPECT_EQ(model->libraryAccess(), library.path());
    EXPECT_EQ(model->libraryRevision(), 1);
    EXPECT_TRUE(model->downloaded().contains("2")) << "the rescan found the library's original";
    // Beach's original resolves to library/Media/2.mp4, the file written in the constructor.
    EXPECT_EQ(test::await(model->media().resolve(*model->wallpaper("2"), false)), library / "Media" / "2.mp4");

    // The same folder again attaches it again.
    attach(library.path());
    // Every attach raises the revision, even for the same folder: 1, then 2.
    EXPECT_EQ(model->libraryRevision(), 2);
    EXPECT_FALSE(model->message());
}

TEST_F(LibraryTest, AFolderWithoutAUsableMediaIsRefusedAndChangesNothing) {
    // One good attach first gives a state, revision 1 and a root that each refused case must leave
    // unchanged.
    attach(library.path());
    const PersistentState before = model->state();
    test::TempDir other;
    other.write("Media", "a file, not a folder");
    other.write("Empty/readme.txt", "no Media here");
    struct Case {
        const char* what;
        fs::path folder;
    };
    // The cases are a folder without Media, a Media that is a file, the Media folder itself (which
    // holds no Media of its own) and a path that does not exist.
    const std::vector<Case> cases{
        {"no Media", other / "Empty"},
        {"Media is a file", other.path()},
        {"the Media folder itself", library / "Media"},
        {"no such folder", other / "Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the message each round makes the assertion see this case's refusal rather than
        // the last one's.
        model->setMessage(std::nullopt);
        model->attachLibrary(c.folder);
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Choose a wallpaper library");
        EXPECT_EQ(model->message()->detail,
                  "This folder has no Media folder. Choose the library folder created with your app (older folders "
                  "may be named Skyloom Library).");
        // The refusal message is set at once; one more turn lets any late work run, after which
        // state, revision and root must still match.
        test::runOneTurn();
        EXPECT_EQ(model->state(), before);
        EXPECT_EQ(model->libraryRevision(), 1);
        EXPECT_EQ(model->libraryAccess(), library.path());
        EXPECT_EQ(test::await(model->media().libraryRoot()), library.path());
    }
}

TEST_F(LibraryTest, TheFolderPanelChoosesOneFolder) {
    // The fake dialogs answer the first panel with a cancel and the second with the library
    // folder.
    fixture.dialogs.openAnswers = {std::nullopt, std::vector<fs::path>{library.path()}};
    model->chooseLibrary();
    ASSERT_EQ(fixture.dialogs.openPanels.size(), 1u);
    const platform::OpenPanel expected{
        .message = "Choose your wallpaper library folder containing the Media folder.",
        .chooseFiles = false,
        .chooseFolders = true,
        .multiple = false,
    };
    EXPECT_EQ(fixture.dialogs.openPanels[0].panel, expected);
    // Cancelled: nothing happens.
    ASSERT_TRUE(test::runUntil([&] { return !fixture.dialogs.openPanels[0].isOpen; }));
    test::runOneTurn();
    EXPECT_FALSE(model->state().settings.libraryPath);
    EXPECT_EQ(model->libraryRevision(), 0);

    model->chooseLibrary();
    // The second call takes the second answer and attaches it the same way attachLibrary does, so
    // the test waits for the toast.
    ASSERT_TRUE(test::runUntil([&] { return model->toast().has_value(); }));
    EXPECT_EQ(model->state().settings.libraryPath, library.path().string());
    EXPECT_EQ(model->libraryRevision(), 1);
}
