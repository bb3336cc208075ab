// Importing the user's files: images and videos by content, the names and the record,
// the posters, and that a failed import leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Media/VideoFrames.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/ErrorText.hpp"
#include "Support/TempDir.hpp"

namespace fs = std::filesystem;
using vividra::MediaFailure;
using vividra::MediaStore;
using vividra::Wallpaper;
namespace jpeg = vividra::jpeg;
namespace test = vividra::test;
namespace videoFrames = vividra::videoFrames;

namespace {

class MediaStoreImportTest : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir resources;
    test::TempDir user;
    // Declared after the folders because members are initialised in declaration order and the
    // store is built from their paths; std::nullopt starts it without a library.
    MediaStore store{data.path(), resources.path(), std::nullopt};

    // Blocks on the task from importFile, so a failure inside the import is thrown here, where
    // errorText and EXPECT_THROW catch it.
    Wallpaper import(const fs::path& file) { return test::await(store.importFile(file)); }
    // Names directly inside data/Imports, or an empty set when the folder is missing, so a test
    // can compare before and after without having to create it.
    std::set<std::string> imports() const {
        std::set<std::string> names;
        if (!fs::exists(data / "Imports")) return names;
        for (const auto& entry : fs::directory_iterator(data / "Imports")) names.insert(entry.path().filename());
        return names;
    }
};

}  // namespace

TEST_F(MediaStoreImportTest, AVideoIsCopiedUnderItsKeyWithAPosterAndProbedValues) {
    const fs::path source = test::makeVideo(user / "Beach Sunset.MOV", {.width = 3840, .height = 2160, .seconds = 0.4});
    const Wallpaper wallpaper = import(source);

    EXPECT_LT(wallpaper.key, 0);
    EXPECT_EQ(wallpaper.title, "Beach Sunset");
    EXPECT_EQ(wallpaper.categoryId, 100);
    // The extension is lower-cased and the title loses it: "Beach Sunset.MOV" gives the title
    // "Beach Sunset", and a key k gives "k.mov" and "k-poster.jpg".
    EXPECT_EQ(wallpaper.localFilename, std::to_string(wallpaper.key) + ".mov");
    EXPECT_EQ(wallpaper.localPoster, std::to_string(wallpaper.key) + "-poster.jpg");
    EXPECT_EQ(wallpaper.resolutionWidth, 3840);
    EXPECT_EQ(wallpaper.resolutionHeight, 2160);
    EXPECT_NEAR(wallpaper.durationSeconds, 0.4, 0.1);
    EXPECT_EQ(wallpaper.fileSize, static_cast<std::int64_t>(fs::file_size(source)));
    EXPECT_EQ(wallpaper.createdAt.size(), 20u);
    EXPECT_EQ(wallpaper.createdAt.back(), 'Z');
    EXPECT_FALSE(wallpaper.source);
    EXPECT_TRUE(wallpaper.tags.empty());

    // Exactly the copy and its poster: an import leaves nothing else in Imports.
    EXPECT_EQ(imports(), (std::set<std::string>{*wallpaper.localFilename, *wallpaper.localPoster}));
    EXPECT_EQ(test::readBytes(data / "Imports" / *wallpaper.localFilename), test::readBytes(source));
    // A 3840×2160 video gets a 1600×900 poster, the same 16:9 shape, while the 4000×3000 image in
    // the next test keeps its full size.
    EXPECT_EQ(jpeg::headerSize(data / "Imports" / *wallpaper.localPoster), (videoFrames::Size{1600, 900}));

    // The import is then found like any original.
    EXPECT_EQ(test::await(store.resolve(wallpaper, false)), data / "Imports" / *wallpaper.localFilename);
}

// The PNG is renamed to .mp4 and still imports as an image, so the content decides the kind; the
// stored name keeps the .mp4 it was given.
TEST_F(MediaStoreImportTest, AnImageIsRecognisedByItsContentAndKeepsItsFullSize) {
    const fs::path source = test::makeImage(user / "photo.png", 4000, 3000);
    fs::rename(source, user / "photo.mp4");
    const Wallpaper wallpaper = import(user / "photo.mp4");
    EXPECT_EQ(wallpaper.durationSeconds, 0);
    EXPECT_EQ(wallpaper.resolutionWidth, 4000);
    EXPECT_EQ(wallpaper.resolutionHeight, 3000);
    EXPECT_EQ(wallpaper.localFilename, std::to_string(wallpaper.key) + ".mp4");
    EXPECT_EQ(jpeg::headerSize(data / "Imports" / *wallpaper.localPoster), (videoFrames::Size{4000, 3000}));
}

TEST_F(MediaStoreImportTest, ImageFormatsThatImport) {
    for (const char* extension : {"jpg", "bmp", "gif", "webp", "tiff"}) {
        SCOPED_TRACE(extension);
        const Wallpaper wallpaper = import(test::makeImage(user / (std::string("still.") + extension), 64, 48));
        EXPECT_EQ(wallpaper.resolutionWidth, 64);
        EXPECT_EQ(wallpaper.durationSeconds, 0);
    }
}

// Each import gets its own key, copy and poster, so importing one file twice leaves four files.
TEST_F(MediaStoreImportTest, TwoImportsOfOneFileAreIndependent) {
    const fs::path source = test::makeImage(user / "a.png", 32, 32);
    const Wallpaper first = import(source);
    const Wallpaper second = import(source);
    EXPECT_NE(first.key, second.key);
    EXPECT_EQ(imports().size(), 4u);
}

TEST_F(MediaStoreImportTest, FilesThatAreNeitherImageNorVideoLeaveNothingBehind) {
    // The folder is created first so the comparison below sees only files an import might leave,
    // not the folder itself.
    fs::create_directories(data / "Imports");
    const auto before = imports();
    EXPECT_EQ(test::errorText<MediaFailure>([&] { import(user.write("notes.mp4", "just some text\n")); }),
              vividra::mediaFailureText::cannotPlay);
    EXPECT_EQ(test::errorText<MediaFailure>([&] { import(test::makeAudioWithCoverArt(user / "song.m4a")); }),
              vividra::mediaFailureText::noVideoTrack);
    EXPECT_EQ(imports(), before);

    // A missing source throws the filesystem error itself rather than a MediaFailure, and still
    // leaves nothing.
    EXPECT_THROW(import(user / "absent.mov"), fs::filesystem_error);
    EXPECT_EQ(imports(), before);
}

TEST_F(MediaStoreImportTest, ANameThatIsNotUtf8IsRefusedBeforeAnythingIsCopied) {
    const fs::path source = test::makeImage(user / "a.png", 32, 32);
    // Byte 0xff never occurs in UTF-8, so this name is refused; the copy gives it real image
    // content, so only the name can cause the refusal.
    const fs::path strange = user / std::string("bad\xff name.png");
    fs::copy_file(source, strange);
    EXPECT_EQ(test::errorText<MediaFailure>([&] { import(strange); }), "Choose a valid image or video file.");
    EXPECT_FALSE(fs::exists(data / "Imports"));
}

TEST_F(MediaStoreImportTest, ACancelledImportLeavesNothingBehind) {
    std::stop_source stop;
    // The stop is requested before importFile is even called, so the import meets a stopped token
    // from the start.
    stop.request_stop();
    EXPECT_THROW(test::await(store.importFile(test::makeVideo(user / "v.mp4"), stop.get_token())),
                 vividra::platform::Cancelled);
    EXPECT_TRUE(imports().empty());
}
