// Exporting an original through the save panel: the suggested name, the copy that
// replaces an existing file whole, failures that leave the destination as it was and no
// hidden temporary file, and a cancelled panel that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::wallpaperRecord;
namespace fs = std::filesystem;

namespace {

constexpr const char* original = "the original's bytes";

class ExportTest : public testing::Test {
protected:
    // "Day/Night" (1) has its original among the resources' Seed; "Dune" (2) has none
    // anywhere and no catalogue entry to download it from.
    ExportTest() {
        fixture.setCatalog({wallpaperRecord(1, "Day/Night"), wallpaperRecord(2, "Dune")});
        fixture.resources.write("Seed/1.mp4", original);
        model = fixture.makeModel();
        QObject::connect(model.get(), &AppModel::operationChanged, [this] {
            progress.push_back(model->operation().value_or("-"));
        });
    }

    // Exports `id` to `destination` through the save panel and waits for its end.
    void exportTo(const std::string& id, const fs::path& destination) {
        fixture.dialogs.saveAnswers.push_back(destination);
        model->exportOriginal(*model->wallpaper(id));
        // The toast or the alert comes with the end of the progress text.
        ASSERT_TRUE(test::runUntil([&] { return model->toast() || model->message(); }));
    }

    // The names in the folder, sorted.
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names = platform::FolderHandle::open(folder, false).entries();
        std::sort(names.begin(), names.end());
        return names;
    }

    ModelFixture fixture;
    test::TempDir target;
    std::unique_ptr<AppModel> model;
    std::vector<std::string> progress;
};

}  // namespace

TEST_F(ExportTest, TheSuggestedNameIsTheTitleWithTheOriginalsExtension) {
    Wallpaper imported = test::importRecord(-5, "Trip/2024");
    imported.localFilename = "-5.mov";
    Wallpaper bare = test::importRecord(-6, "Plain");
    bare.localFilename = "-6";
    EXPECT_EQ(AppModel::exportName(*model->wallpaper("1")), "Day-Night.mp4");
    EXPECT_EQ(AppModel::exportName(imported), "Trip-2024.mov");
    EXPECT_EQ(AppModel::exportName(bare), "Plain");
}

TEST_F(ExportTest, ACancelledPanelChangesNothing) {
    fixture.dialogs.saveAnswers.push_back(std::nullopt);
    model->exportOriginal(*model->wallpaper("1"));
    ASSERT_EQ(fixture.dialogs.savePanels.size(), 1u);
    const platform::SavePanel expected{.message = "Save an unchanged copy of the original wallpaper.",
                                       .suggestedName = "Day-Night.mp4"};
    EXPECT_EQ(fixture.dialogs.savePanels[0].panel, expected);
    ASSERT_TRUE(test::runUntil([&] { return !fixture.dialogs.savePanels[0].isOpen; }));
    test::runOneTurn();
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(model->toast());
    EXPECT_FALSE(model->message());
}

TEST_F(ExportTest, AnExistingFileIsReplacedWhole) {
    const fs::path destination = target.write("Day-Night.mp4", "an older file");
    exportTo("1", destination);
    ASSERT_FALSE(model->message()) << model->message()->detail;
    EXPECT_EQ(model->toast(), "Original exported");
    EXPECT_EQ(test::readBytes(destination), original);
    EXPECT_EQ(entries(target.path()), std::vector<std::string>{"Day-Night.mp4"}) << "no temporary file is left";
    EXPECT_EQ(progress, (std::vector<std::string>{"Preparing original for export\u2026", "-"}));
    EXPECT_EQ(test::readBytes(fixture.resources / "Seed" / "1.mp4"), original) << "the original is unchanged";
}

TEST_F(ExportTest, AFailedExportLeavesTheDestinationAndNoTemporaryFile) {
    struct Case {
        const char* what;
        std::string id;
        fs::path destination;
    };
    // A folder in the destination's place cannot be replaced by a file; a folder that
    // does not exist takes no copy; an original that cannot be had is never written.
    target.write("Taken/inside", "kept");
    target.write("Old.mp4", "an older file");
    const std::vector<Case> cases{
        {"a folder at the destination", "1", target / "Taken"},
        {"no such folder", "1", target / "Missing" / "Day-Night.mp4"},
        {"no original", "2", target / "Old.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->setMessage(std::nullopt);
        progress.clear();
        exportTo(c.id, c.destination);
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Could not export wallpaper");
        EXPECT_FALSE(model->toast());
        EXPECT_EQ(progress, (std::vector<std::string>{"Preparing original for export\u2026", "-"}));
        EXPECT_EQ(entries(target.path()), (std::vector<std::string>{"Old.mp4", "Taken"}));
        EXPECT_EQ(test::readBytes(target / "Old.mp4"), "an older file");
        EXPECT_EQ(test::readBytes(target / "Taken" / "inside"), "kept");
    }
}
