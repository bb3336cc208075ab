// The two settings tiles: their files, their pictures and their atomic writes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "Platform/FileSystem/Files.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/SettingsThumbnails.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

class SettingsThumbnailsTest : public ::testing::Test {
protected:
    test::TempDir folder;
    fs::path documents = folder / "Documents";
    fs::path resources = folder / "Resources";
    ExtensionLog log{folder / "Log"};
    ThumbnailSources sources{documents, resources, &log};

    void SetUp() override {
        fs::create_directories(documents);
        fs::create_directories(resources);
    }

    // A 32 × 32 mark: opaque red.
    void writeRedMark() const {
        tiles::RgbaImage mark{32, 32, {}};
        for (int index = 0; index < 32 * 32; ++index) mark.pixels.insert(mark.pixels.end(), {255, 0, 0, 255});
        const auto bytes = tiles::png::encode(mark);
        ASSERT_TRUE(bytes);
        platform::files::writeAtomically(resources / settingsTiles::markResource, *bytes);
    }

    static tiles::RgbaImage decoded(const fs::path& file) {
        auto image = tiles::png::decode(test::readBytes(file));
        EXPECT_TRUE(image) << file;
        return image.value_or(tiles::RgbaImage{});
    }

    // Writes a tile with files limited to 4 KiB: the kernel ends the process mid-write.
    void writeUnderAFileSizeLimit(bool managed) const {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (managed) {
            managedDesktopThumbnailURL(sources);
        } else {
            placeholderThumbnailURL(sources);
        }
        std::_Exit(0);
    }

    static const std::uint8_t* pixel(const tiles::RgbaImage& image, int x, int row) {
        return &image.pixels[(static_cast<std::size_t>(row) * image.width + x) * 4];
    }
};

TEST_F(SettingsThumbnailsTest, BothTilesAreDrawnOnceAs480By270PngFiles) {
    writeRedMark();
    const auto placeholder = placeholderThumbnailURL(sources);
    const auto managed = managedDesktopThumbnailURL(sources);
    ASSERT_EQ(placeholder, documents / "add-video-tile.png");
    ASSERT_EQ(managed, documents / "vividra-desktop-tile-v1.png");
    for (const fs::path& file : {*placeholder, *managed}) {
        const tiles::RgbaImage image = decoded(file);
        EXPECT_EQ(image.width, 480);
        EXPECT_EQ(image.height, 270);
    }

    // The placeholder: the gradient's first colour at the bottom-left corner (45°), its
    // last at the top-right, and the white symbol at the centre.
    const tiles::RgbaImage tile = decoded(*placeholder);
    EXPECT_NEAR(pixel(tile, 0, 269)[0], 51, 3);
    EXPECT_NEAR(pixel(tile, 0, 269)[2], 127, 3);
    EXPECT_NEAR(pixel(tile, 479, 0)[1], 153, 3);
    EXPECT_EQ(pixel(tile, 260, 115)[0], 255);  // the circle's fill beside the plus
    EXPECT_EQ(pixel(tile, 260, 115)[1], 255);
    EXPECT_LT(pixel(tile, 240, 135)[0], 60);  // the plus, cut out of the circle

    // The managed tile: the mark in its rectangle (x 180-300, y 86-206 from the bottom).
    const tiles::RgbaImage desktop = decoded(*managed);
    EXPECT_EQ(pixel(desktop, 240, 270 - 146)[0], 255);
    EXPECT_EQ(pixel(desktop, 240, 270 - 146)[1], 0);
    EXPECT_LT(pixel(desktop, 170, 270 - 146)[0], 60);  // the gradient beside it
}

TEST_F(SettingsThumbnailsTest, ThePresentTilesAreReturnedWhateverTheyHoldAndAMissingOneIsDrawnAgain) {
    const fs::path placeholder = folder.write("Documents/add-video-tile.png", "not a picture");
    const fs::path managed = folder.write("Documents/vividra-desktop-tile-v1.png", "");
    EXPECT_EQ(placeholderThumbnailURL(sources), placeholder);
    EXPECT_EQ(managedDesktopThumbnailURL(sources), managed);
    EXPECT_EQ(test::readBytes(placeholder), "not a picture");

    fs::remove(placeholder);
    EXPECT_EQ(placeholderThumbnailURL(sources), placeholder);
    EXPECT_EQ(decoded(placeholder).width, 480);
}

TEST_F(SettingsThumbnailsTest, TheWordIsCentredByItsMeasuredAdvanceAndTheSymbolStandsInForAMissingMark) {
    const tiles::RgbaImage tile = settingsTiles::drawManagedDesktop(resources / "missing.png").image();
    // The word's ink: the white pixels below the mark's rectangle.
    int left = tile.width;
    int right = -1;
    int top = tile.height;
    int bottom = -1;
    for (int row = 270 - 86 + 2; row < tile.height; ++row) {
        for (int x = 0; x < tile.width; ++x) {
            if (pixel(tile, x, row)[0] > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right + 1) / 2.0, 240.0, 1.0);
    // Capitals of 22 px sit on a baseline the font's descent above y 46.
    EXPECT_GT(bottom, 270 - 46 - 10);
    EXPECT_LT(bottom, 270 - 46);
    EXPECT_GT(bottom - top, 12);

    // The fallback symbol "desktopcomputer" in white inside the mark's rectangle.
    int symbolInk = 0;
    for (int row = 270 - 206; row < 270 - 86; ++row) {
        for (int x = 180; x < 300; ++x) symbolInk += pixel(tile, x, row)[0] > 200 ? 1 : 0;
    }
    EXPECT_GT(symbolInk, 120 * 120 / 10);
}

TEST_F(SettingsThumbnailsTest, AFailedPlaceholderWriteIsLoggedAndYieldsNothing) {
    ThumbnailSources missingFolder{folder / "NoSuchFolder", resources, &log};
    EXPECT_EQ(placeholderThumbnailURL(missingFolder), std::nullopt);
    EXPECT_EQ(managedDesktopThumbnailURL(missingFolder), std::nullopt);
    EXPECT_NE(test::readBytes(log.logURL()).find("  [Settings] Placeholder thumbnail write failed: "), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "NoSuchFolder"));
}

// A process killed while it writes a tile (here by the file-size limit, mid-write) leaves
// no partial file under the tile's name: the next build draws the tile again.
TEST_F(SettingsThumbnailsTest, AProcessKilledWhileWritingATileNeverLeavesAPartialTile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool managed : {false, true}) {
        EXPECT_EXIT(writeUnderAFileSizeLimit(managed), ::testing::KilledBySignal(SIGXFSZ), "");
    }
    EXPECT_FALSE(fs::exists(documents / "add-video-tile.png"));
    EXPECT_FALSE(fs::exists(documents / "vividra-desktop-tile-v1.png"));
}

}  // namespace
}  // namespace vividra::extension
