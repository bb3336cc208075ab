// The media block's import and extension-library group: the original imported and kept as
// a favourite across a reload, two deployments into the data folder's "ExtensionFixture"
// that leave one byte-identical video, a file that only pretends to be a video refused,
// and an error of a deployment ending the block.
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/SelfCheck/MediaBlockFixture.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace {

namespace test = vividra::test;
namespace fs = std::filesystem;
namespace files = vividra::platform::files;
using vividra::Json;

class SelfCheckImports : public testing::Test, public test::MediaBlockFixture {
protected:
    // The video folders of the scratch container.
    std::vector<fs::path> videoFolders() const {
        std::vector<fs::path> folders;
        for (const auto& item : fs::directory_iterator(data / "ExtensionFixture/videos"))
            if (item.is_directory()) folders.push_back(item.path());
        return folders;
    }
};

TEST_F(SelfCheckImports, TheImportIsAFavouriteOnDiskAndTheContainerHoldsOneExactCopy) {
    const auto model = makeModel();
    const std::vector<Json> entries = runBlock(*model);
    for (const std::string& name : test::importNames) EXPECT_EQ(test::entryNamed(entries, name)["pass"], true) << name;

    // One import, the original's, a favourite in the saved state; the malformed file is none.
    const vividra::PersistentState saved = ModelFixture::repositoryState(*model);
    ASSERT_EQ(saved.imports.size(), 1U);
    EXPECT_EQ(saved.imports[0].resolutionWidth, 3840);
    EXPECT_TRUE(saved.favorites.contains(saved.imports[0].id()));
    EXPECT_EQ(files::read(data / "malformed.mp4"), "This is deliberately not video");

    const std::vector<fs::path> folders = videoFolders();
    ASSERT_EQ(folders.size(), 1U);
    const vividra::VideoEntry metadata =
        vividra::VideoEntry::fromJson(Json::parse(files::read(folders[0] / "metadata.json")));
    EXPECT_EQ(metadata.id, folders[0].filename().string());
    EXPECT_EQ(metadata.name, "Rain on Window");
    EXPECT_EQ(metadata.resolution.width, 3840.0);
    EXPECT_EQ(files::read(folders[0] / metadata.filename), files::read(test::rainOriginal()));
}

TEST_F(SelfCheckImports, ASecondRunOnTheSameFolderFindsTheSameVideo) {
    {
        const auto model = makeModel();
        runBlock(*model);
    }
    const std::string first = videoFolders().at(0).filename().string();
    const auto model = makeModel();
    const std::vector<Json> entries = runBlock(*model);
    for (const std::string& name : test::importNames) EXPECT_EQ(test::entryNamed(entries, name)["pass"], true) << name;
    ASSERT_EQ(videoFolders().size(), 1U);
    EXPECT_EQ(videoFolders()[0].filename().string(), first);
}

TEST_F(SelfCheckImports, ADeployedCopyThatDiffersFromTheOriginalFails) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {"one byte changed",
         [](const fs::path& file) {
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
             stream.put('\x5a');
         }},
        {"one byte short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 1); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::MediaBlockFixture fixture;
        {
            const auto model = fixture.makeModel();
            fixture.runBlock(*model);
        }
        // The deployment reuses the folder it finds, whatever its video holds.
        const fs::path folder = *fs::directory_iterator(fixture.data / "ExtensionFixture/videos");
        row.spoil(folder / "604414580058732.mp4");
        const auto model = fixture.makeModel();
        const auto outcomes = test::outcomesOf(fixture.runBlock(*model), test::importNames);
        EXPECT_EQ(outcomes.at("native-extension-preserves-original"), false);
        EXPECT_EQ(outcomes.at("native-extension-library-contract"), true);
        EXPECT_EQ(outcomes.at("native-extension-deduplication"), true);
        EXPECT_EQ(outcomes.at("malformed-import-preserves-library"), true);
    }
}

TEST_F(SelfCheckImports, ADeploymentThatThrowsEndsTheBlock) {
    // A file where the container's "videos" folder belongs (the container itself is the data
    // folder's own and replaced whatever has its name; what is inside is the deployment's).
    data.write("ExtensionFixture/videos", "not a folder");
    const auto model = makeModel();
    const std::vector<Json> entries = runBlock(*model);
    std::vector<std::string> expected = {"rain-original-media"};
    expected.insert(expected.end(), test::screenBlockNames.begin(), test::screenBlockNames.end());
    expected.insert(expected.end(), {"import-original", "favorite-import-persistence", "media-integration"});
    ASSERT_EQ(test::entryNames(entries), expected);
    EXPECT_EQ(entries.back()["pass"], false);
    EXPECT_FALSE(entries.back()["detail"].get<std::string>().empty());
    EXPECT_FALSE(fs::exists(data / "malformed.mp4"));
    // The screen part had ended and put the former picture back before the import began.
    EXPECT_EQ(desktop.pictures.pictures.at(screenKey()).file, previousPicture);
}

}  // namespace
