#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Persistence/LibraryLocation.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

// A library only its owner may change, whatever the umask.
fs::path makeLibrary(const fs::path& folder) {
    fs::create_directories(folder / "Media");
    for (const fs::path& made : {folder, folder / "Media"}) {
        fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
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

// A library found above an anchor could have been planted there by someone else (a
// shared or world-writable folder): it counts only when nobody but the user or root
// owns it or its "Media" and neither is writable by group or others.
TEST(LibraryLocation, DiscoveryRefusesLibrariesOthersCouldHavePlanted) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& library)> plant;
    };
    const uid_t someoneElse = 65534;  // nobody
    const std::vector<Case> cases{
        {"world-writable library", [](const fs::path& l) { fs::permissions(l, fs::perms::others_write, fs::perm_options::add); }},
        {"group-writable Media",
         [](const fs::path& l) { fs::permissions(l / "Media", fs::perms::group_write, fs::perm_options::add); }},
        {"library owned by another user", [&](const fs::path& l) { ASSERT_EQ(::chown(l.c_str(), someoneElse, 0), 0); }},
        {"Media owned by another user",
         [&](const fs::path& l) { ASSERT_EQ(::chown((l / "Media").c_str(), someoneElse, 0), 0); }},
        {"link owned by another user to a sound library",
         [&](const fs::path& l) {
             fs::rename(l, l.parent_path() / "real");
             fs::create_directory_symlink(l.parent_path() / "real", l);
             ASSERT_EQ(::lchown(l.c_str(), someoneElse, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() != 0 && std::string_view(c.name).find("another user") != std::string_view::npos) continue;
        test::TempDir dir;
        const fs::path anchor = dir / "shared" / "app";
        fs::create_directories(anchor);
        const fs::path planted = makeLibrary(anchor / "Skyloom Library");
        const fs::path sound = makeLibrary(dir / "Skyloom Library");
        EXPECT_EQ(LibraryLocation::discover({}, {anchor}), planted);
        c.plant(planted);

        EXPECT_TRUE(LibraryLocation::isUsable(planted));  // chosen by hand it would serve
        EXPECT_FALSE(LibraryLocation::isTrustworthy(planted));
        EXPECT_EQ(LibraryLocation::discover({}, {anchor}), sound);  // the walk goes on upwards
        EXPECT_EQ(LibraryLocation::discover({planted}, {anchor}), planted);  // a saved choice stands
    }
}

}  // namespace
