#include <filesystem>
#include <optional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Persistence/LibraryLocation.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

fs::path makeLibrary(const fs::path& folder) {
    fs::create_directories(folder / "Media");
    return folder;
}

TEST(LibraryLocation, AFolderIsUsableWhenItsMediaIsAReadableFolder) {
    test::TempDir dir;
    EXPECT_TRUE(LibraryLocation::isUsable(makeLibrary(dir / "good")));
    EXPECT_FALSE(LibraryLocation::isUsable(dir / "missing"));
    fs::create_directories(dir / "bare");
    EXPECT_FALSE(LibraryLocation::isUsable(dir / "bare"));
    dir.write("file/Media", "not a folder");
    EXPECT_FALSE(LibraryLocation::isUsable(dir / "file"));

    fs::create_directories(dir / "linked");
    fs::create_directory_symlink(dir / "good" / "Media", dir / "linked" / "Media");
    EXPECT_TRUE(LibraryLocation::isUsable(dir / "linked"));  // links are followed

    if (::geteuid() != 0) {
        makeLibrary(dir / "locked");
        fs::permissions(dir / "locked" / "Media", fs::perms::owner_write | fs::perms::owner_exec);
        EXPECT_FALSE(LibraryLocation::isUsable(dir / "locked"));
        fs::permissions(dir / "locked" / "Media", fs::perms::owner_all);
    }
}

TEST(LibraryLocation, SavedLocationsComeFirstInOrderAndAreStandardized) {
    test::TempDir dir;
    makeLibrary(dir / "first");
    makeLibrary(dir / "second");
    fs::create_directories(dir / "bare");
    dir.write("file/Media", "x");

    EXPECT_EQ(LibraryLocation::discover({}, {}), std::nullopt);
    EXPECT_EQ(LibraryLocation::discover({dir / "bare", dir / "file", dir / "missing", dir / "second", dir / "first"}, {}),
              dir / "second");
    EXPECT_EQ(LibraryLocation::discover({dir / "bare" / ".." / "." / "first" / ""}, {}), dir / "first");

    // A saved library wins over one found from an anchor.
    makeLibrary(dir / "app" / "Skyloom Library");
    EXPECT_EQ(LibraryLocation::discover({dir / "first"}, {dir / "app"}), dir / "first");
    EXPECT_EQ(LibraryLocation::discover({dir / "bare"}, {dir / "app"}), dir / "app" / "Skyloom Library");
}

TEST(LibraryLocation, AnchorsAreSearchedUpwardsForAtMostSixLevels) {
    test::TempDir dir;
    const fs::path deep = dir / "1" / "2" / "3" / "4" / "5" / "6";
    fs::create_directories(deep);

    makeLibrary(dir / "1" / "Skyloom Library");  // 5 folders above the anchor
    EXPECT_EQ(LibraryLocation::discover({}, {deep}), dir / "1" / "Skyloom Library");

    fs::remove_all(dir / "1" / "Skyloom Library");
    makeLibrary(dir / "Skyloom Library");  // 6 folders above: not found from this anchor
    EXPECT_EQ(LibraryLocation::discover({}, {deep}), std::nullopt);
    EXPECT_EQ(LibraryLocation::discover({}, {deep / "..", deep}), dir / "Skyloom Library");

    // The anchor itself is the first level; later anchors are tried in order.
    fs::remove_all(dir / "Skyloom Library");
    makeLibrary(deep / "Skyloom Library");
    EXPECT_EQ(LibraryLocation::discover({}, {dir / "1" / "other", deep}), deep / "Skyloom Library");

    // The top of the file system ends the walk early.
    EXPECT_EQ(LibraryLocation::discover({}, {fs::path("/")}), std::nullopt);
}

}  // namespace
